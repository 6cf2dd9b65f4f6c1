import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { resetPage, usePage } from '../../store';
import { en } from '../../test/fixtures';
import { SettingsTab } from './SettingsTab';
import { freshPageForEachTest } from '../../test/page';

freshPageForEachTest();

describe('name field', () => {
  const field = () => screen.getByRole('textbox', { name: en('settings.nameTitle') });
  const group = () => within(screen.getByRole('region', { name: en('settings.nameTitle') }));

  it('stores a trimmed name on Enter and says so; a blank one is not stored and the header keeps the stored name', () => {
    localStorage.setItem('userName', 'Mina');
    resetPage();
    render(<SettingsTab />);
    fireEvent.input(field(), { target: { value: '  Aki  ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.focusOut(field());
    expect(localStorage.getItem('userName')).toBe('Aki');
    expect(group().getByRole('status').textContent).toBe(en('settings.nameSaved'));
    fireEvent.input(field(), { target: { value: '   ' } });
    expect(group().queryByRole('status')).toBeNull();
    fireEvent.focusOut(field());
    expect(group().queryByRole('status')).toBeNull();
    expect(localStorage.getItem('userName')).toBe('Aki');
    resetPage();
    expect(usePage.getState().userName).toBe('Aki');
  });
});

describe('demo mode', () => {
  it('appears after seven presses on the version line, switches on with a scenario and locks again', () => {
    render(<SettingsTab />);
    const version = screen.getByRole('button', { name: /^Pocavel v/ });
    for (let i = 0; i < 7; i++) fireEvent.click(version);
    expect(version.textContent).toBe('Pocavel v1.3.0 🎬');
    const group = screen.getByRole('region', { name: en('settings.demoTitle') });
    fireEvent.click(within(group).getByRole('button', { name: en('settings.demoAfter') }));
    fireEvent.click(within(group).getByRole('button', { name: 'ON' }));
    expect(usePage.getState()).toMatchObject({ demoMode: true, demoScenario: 'after' });
    for (let i = 0; i < 7; i++) fireEvent.click(version);
    expect(screen.queryByRole('region', { name: en('settings.demoTitle') })).toBeNull();
    expect(usePage.getState().demoMode).toBe(false);
  });
});
