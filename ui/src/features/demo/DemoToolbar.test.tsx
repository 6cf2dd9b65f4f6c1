import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setDemoTransport, setNativeTransport } from '../../bridge';
import { resetPage, usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { DemoToolbar } from './DemoToolbar';

beforeEach(() => {
  localStorage.clear();
  resetPage();
});

afterEach(() => {
  cleanup();
  setNativeTransport(null);
  setDemoTransport(null);
});

const pointerHidden = () => document.documentElement.classList.contains('capture-no-pointer');

describe('capture toolbar', () => {
  it('photographs natively with the chosen preset, hidden and without a pointer while it runs', async () => {
    const seen: { toolbar: boolean; pointerHidden: boolean }[] = [];
    const bridge = fakeBridge({
      demo_screenshot: () => {
        seen.push({ toolbar: screen.queryByRole('toolbar') !== null, pointerHidden: pointerHidden() });
        return { path: '/d/p.png', width: 1080, height: 1080 };
      },
    });
    // Demo mode answers page commands from sample data; the capture still reaches the native side.
    usePage.getState().toggleDemoMode(true);
    render(<DemoToolbar />);
    fireEvent.click(screen.getByRole('button', { name: 'Size' }));
    expect(screen.getByRole('menuitemradio', { checked: true }).textContent).toBe('✓ As shown');
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'X square (1080×1080)' }));
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Screenshot' }));
    expect(await screen.findByText('✅', { selector: '.demo-flash' })).toBeTruthy();
    expect(bridge.called('demo_screenshot')[0]?.args).toEqual({ preset: 'x-post' });
    expect(seen).toEqual([{ toolbar: false, pointerHidden: true }]);
    expect(pointerHidden()).toBe(false);
  });

  it.each([
    ['with the system detail', '録画開始失敗: no display', 'The recording could not be made. no display'],
    ['in the page language only when the native side gives no detail', '録画できんかった', 'The recording could not be made.'],
  ])('says in the page language that a capture failed, %s, and comes back', async (_, raw, shown) => {
    fakeBridge({ demo_start_recording: () => Promise.reject(raw) });
    render(<DemoToolbar />);
    fireEvent.click(screen.getByRole('button', { name: 'Start recording (Esc stops)' }));
    expect((await screen.findByRole('status')).textContent).toBe(shown);
    expect(screen.getByText('❌')).toBeTruthy();
    expect(pointerHidden()).toBe(false);
  });

  it('films until Escape, then stops the recording and shows itself again', async () => {
    const bridge = fakeBridge({ demo_start_recording: () => '/d/f.mov', demo_stop_recording: () => null });
    render(<DemoToolbar />);
    fireEvent.click(screen.getByRole('button', { name: 'Start recording (Esc stops)' }));
    await act(async () => {
      await new Promise((done) => setTimeout(done, 300));
    });
    expect(screen.queryByRole('toolbar')).toBeNull();
    expect(pointerHidden()).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(await screen.findByRole('toolbar')).toBeTruthy();
    expect(bridge.called('demo_stop_recording')).toHaveLength(1);
    expect(pointerHidden()).toBe(false);
  });

  it('closes the preset menu on a press outside it', () => {
    render(<DemoToolbar />);
    fireEvent.click(screen.getByRole('button', { name: 'Size' }));
    fireEvent.pointerDown(screen.getByRole('menuitemradio', { name: 'OGP (1200×630)' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
