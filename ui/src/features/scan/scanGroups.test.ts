import { describe, expect, it } from 'vitest';
import { chrome, logs, pip, unreadable } from '../../test/fixtures';
import { groupCheckState, groupResults, groupSafety } from './scanGroups';

const at = (path: string, extra: object = {}) => ({ ...chrome, path, ...extra });

describe('scan groups', () => {
  it('groups by category in order of first appearance, with counts and totals', () => {
    const groups = groupResults([pip, chrome, logs, at('/h/Library/Caches/pip-tools', { category: pip.category })]);
    expect(groups.map((g) => [g.category, g.items.length, g.totalBytes])).toEqual([
      [pip.category, 2, pip.size_bytes + chrome.size_bytes],
      [chrome.category, 1, chrome.size_bytes],
      [logs.category, 1, logs.size_bytes],
    ]);
  });

  it.each([
    [['safe', 'safe'], 'safe'],
    [['safe', 'confirm'], 'confirm'],
    [['confirm', 'danger', 'safe'], 'danger'],
    [['unknown'], 'safe'],
  ])('items rated %j make a %s group', (levels, expected) => {
    expect(groupSafety(levels.map((safety) => ({ safety })))).toBe(expected);
  });

  it('checks a group by its selectable items only', () => {
    const a = at('/c/a');
    const b = at('/c/b');
    const c = at('/c/c');
    const items = [a, b, c, logs, unreadable];
    expect(groupCheckState(items, new Set())).toBe('unchecked');
    expect(groupCheckState(items, new Set([a.path, b.path]))).toBe('mixed');
    expect(groupCheckState(items, new Set([a.path, b.path, c.path]))).toBe('checked');
    expect(groupCheckState([logs, unreadable], new Set())).toBe('unchecked');
  });
});
