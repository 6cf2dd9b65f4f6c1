import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, disk, en, freshPage, moved, refused, shown, until } from '../../test/fixtures';
import type { DeleteResult, StorageBreakdown } from '../../types';

let store = freshPage();
const s = () => store.getState();
const breakdown: StorageBreakdown = { total_bytes: 10, free_bytes: 4, categories: [] };

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

/** A move the person has already agreed to, as the chat's yes starts one. */
const agreedMove = (paths: string[]) => s().moveItems({ paths, question: null });

describe('confirmation', () => {
  it('answers true or false, and a second dialog answers the first with false', async () => {
    const first = s().askConfirmation('one');
    const second = s().askConfirmation('two');
    await expect(first).resolves.toBe(false);
    expect(s().confirmation).toBe('two');
    s().answerConfirmation(true);
    await expect(second).resolves.toBe(true);
    expect(s().confirmation).toBeNull();
  });

  it('is held by each store: a fresh store has no dialog to answer', async () => {
    const pending = s().askConfirmation('one');
    const other = freshPage();
    other.getState().answerConfirmation(true);
    expect(s().confirmation).toBe('one');
    s().answerConfirmation(false);
    await expect(pending).resolves.toBe(false);
  });
});

describe('moving items', () => {
  it('sends each path once, in first-seen order, with the language', async () => {
    const bridge = fakeBridge({ delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 1)) });
    await agreedMove(['/a', '/b', '/a']);
    expect(bridge.called('delete_items')[0]?.args).toEqual({ paths: ['/a', '/b'], lang: 'en' });
  });

  it('asks with the count and the name of each item unless the screen words the question, and a no moves nothing', async () => {
    const bridge = fakeBridge({ delete_items: () => [] });
    const asked = s().moveItems({ paths: ['/h/.cache/pip/', '/h/Library/Caches/Chrome'] });
    await until(() => s().confirmation !== null);
    expect(s().confirmation).toBe(en('audit.confirmMove', { count: 2 }));
    expect(s().confirmationItems).toEqual([
      { path: '/h/.cache/pip/', size: null },
      { path: '/h/Library/Caches/Chrome', size: null },
    ]);
    s().answerConfirmation(false);
    await expect(asked).resolves.toBe('declined');
    const worded = s().moveItems({ paths: ['/a'], question: 'Sure?' });
    await until(() => s().confirmation !== null);
    expect(s().confirmation).toBe('Sure?');
    s().answerConfirmation(false);
    await worded;
    await expect(s().moveItems({ paths: [] })).resolves.toBe('refused');
    expect(bridge.called('delete_items')).toHaveLength(0);
    expect(s().cleaningPhase).toBeNull();
  });

  it('shows the overlay with the freed bytes and the new free space, after the screen has reported', async () => {
    fakeBridge({ delete_items: () => [moved('/a', 4096)], get_disk_info: () => disk });
    const phases: (string | null)[] = [];
    const outcome = await s().moveItems({ paths: ['/a'], question: null, onMoved: () => phases.push(s().cleaningPhase) });
    expect(outcome).toBe('moved');
    expect(phases).toEqual(['cleaning']);
    expect(s().cleaningPhase).toBe('done');
    expect(s().cleaningResult).toEqual({ freed: 4096, newFree: disk.free_bytes });
    expect(JSON.parse(localStorage.getItem('storageHistory') ?? '[]')).toHaveLength(1);
  });

  it('reports an unknown free space as -1, and a failed move in the banner', async () => {
    let answer: () => DeleteResult[] = () => [moved('/a', 1)];
    fakeBridge({ delete_items: () => answer(), get_disk_info: () => { throw 'df failed'; } });
    await agreedMove(['/a']);
    expect(s().cleaningResult).toEqual({ freed: 1, newFree: -1 });
    answer = () => { throw ''; };
    await expect(agreedMove(['/a'])).resolves.toBe('failed');
    expect(shown(s().operationError)).toBe(en('audit.moveFailed'));
    expect(s().cleaningPhase).toBeNull();
  });

  it('fails with the move-failed text and the reasons when nothing moved', async () => {
    fakeBridge({ delete_items: () => [refused('/a', 'パスが見つからんばい / Path not found'), refused('/b', 'Protected'), refused('/c', '')] });
    await expect(agreedMove(['/a', '/b', '/c'])).resolves.toBe('failed');
    expect(shown(s().operationError)).toBe(`${en('audit.moveFailed')} Path not found; Protected`);
  });

  it('refuses to start a second move while one is running', async () => {
    let release: (results: DeleteResult[]) => void = () => {};
    const bridge = fakeBridge({ delete_items: () => new Promise<DeleteResult[]>((r) => (release = r)), get_disk_info: () => disk });
    const first = agreedMove(['/a']);
    await until(() => s().moveRunning);
    await expect(agreedMove(['/b'])).resolves.toBe('refused');
    release([moved('/a', 5)]);
    await expect(first).resolves.toBe('moved');
    expect(bridge.called('delete_items')).toHaveLength(1);
    expect(s().moveRunning).toBe(false);
  });

  it('clears the listed results after a move, so nothing moved is offered again', async () => {
    fakeBridge({ delete_items: () => [moved(chrome.path, 1)] });
    store.setState({ scanResults: [chrome], selectedPaths: new Set([chrome.path]), totalCleanable: 5, storageBreakdown: breakdown, pendingDelete: true });
    await agreedMove([chrome.path]);
    expect(s()).toMatchObject({ scanResults: [], totalCleanable: 0, storageBreakdown: null, pendingDelete: false });
    expect(s().selectedPaths.size).toBe(0);
  });
});
