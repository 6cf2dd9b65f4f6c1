import { describe, expect, it } from 'vitest';
import { assistantErrorKey, classify, extractAppName, quickReplyTurn } from './intents';

describe('what a typed line asks for', () => {
  it.each([
    // A bare "uninstall" names no application: it falls through the scan words to the assistant.
    ['en', 'uninstall', false, { kind: 'assistant' }],
    ['en', 'please uninstall Zoom', false, { kind: 'leftovers', name: 'Zoom' }],
    ['en', 'find leftover files', false, { kind: 'orphans' }],
    ['en', 'show the last used dates', false, { kind: 'unused' }],
    ['en', 'my disk is full', false, { kind: 'scan' }],
    // With a deletion pending, "delete" is still a scan word (tested first); "yes" confirms.
    ['en', 'delete', true, { kind: 'scan' }],
    ['en', 'YES', true, { kind: 'confirm' }],
    ['en', 'yes', false, { kind: 'assistant' }],
    // Yes is a whole-line match; a cancel word anywhere cancels.
    ['en', 'yes please', true, { kind: 'assistant' }],
    ['en', 'no thanks', true, { kind: 'cancel' }],
    ['ja', 'Slackを消したい', false, { kind: 'leftovers', name: 'Slack' }],
    ['ja', '残骸を探して', false, { kind: 'orphans' }],
    ['ja', 'はい', true, { kind: 'confirm' }],
    ['ja', 'やっぱやめとく', true, { kind: 'cancel' }],
    ['ko', '줌 삭제해줘', false, { kind: 'leftovers', name: '줌' }],
    ['ko', '네', true, { kind: 'confirm' }],
    ['zh-TW', '幫我移除 Zoom', false, { kind: 'leftovers', name: '幫我' }],
    ['zh-TW', '好', true, { kind: 'confirm' }],
    ['zh-TW', '算了', true, { kind: 'cancel' }],
  ] as const)('%s "%s" (pending %s)', (lang, text, pending, turn) => {
    expect(classify(text, lang, pending)).toEqual(turn);
  });
});

describe('space, slowness and cleanup in every language', () => {
  it.each([
    // What takes the room: measured and told, never a cleanup.
    ['en', 'What takes the most space in my home folder?', 'space'],
    ['en', "What's taking up all my disk?", 'space'],
    ['en', 'show me the biggest folders', 'space'],
    ['ja', 'ホームフォルダで一番容量を使ってるのは何？', 'space'],
    ['ja', '何が容量を食ってるの？', 'space'],
    ['ja', '重いファイルはどれ？', 'space'],
    ['ko', '홈 폴더에서 뭐가 공간을 제일 많이 차지해?', 'space'],
    ['ko', '가장 큰 폴더가 뭐야?', 'space'],
    ['zh-TW', '我的家目錄裡什麼最佔空間？', 'space'],
    ['zh-TW', '什麼東西佔用了我的硬碟？', 'space'],
    // Slowness: an honest answer, not a cleanup.
    ['en', 'Why is my laptop slow?', 'slow'],
    ['en', 'my computer feels sluggish', 'slow'],
    ['en', 'how do I speed up my PC', 'slow'],
    ['ja', 'パソコンが遅いのはなんで？', 'slow'],
    ['ja', 'Macが重い', 'slow'],
    ['ko', '노트북이 왜 이렇게 느려?', 'slow'],
    ['ko', '컴퓨터가 버벅거려', 'slow'],
    ['zh-TW', '為什麼我的筆電這麼慢？', 'slow'],
    ['zh-TW', '電腦好卡', 'slow'],
    // Cleaning up is still a cleanup.
    ['en', 'please clean up my computer', 'scan'],
    ['en', 'free up space', 'scan'],
    ['ja', '掃除して', 'scan'],
    ['ja', '容量を空けたい', 'scan'],
    ['ko', '청소해 줘', 'scan'],
    ['zh-TW', '幫我清理', 'scan'],
  ] as const)('%s "%s" -> %s', (lang, text, kind) => {
    expect(classify(text, lang, false)).toEqual({ kind });
  });

  it('the quick reply "What takes the most space?" asks the same as the typed question', () => {
    expect(quickReplyTurn('qr.space')).toEqual({ kind: 'space' });
  });
});

describe('application names', () => {
  it.each([
    ['en', 'uninstall the Zoom app', 'Zoom app'],
    ['en', 'Get rid of my Slack', 'Slack'],
    ['en', 'Photoshop delete', 'Photoshop'],
    ['en', 'clean up Docker', 'Docker'],
    ['en', `uninstall ${'x'.repeat(40)}`, null], // too long for a name
    ['ja', 'もうLINEの残骸', 'LINE'],
    ['ja', 'このを消して', null], // nothing is left once the leading word is stripped
    ['ja', 'Zoomいらない', 'Zoom'],
    ['ko', '그 카카오톡 제거', '카카오톡'],
    ['zh-TW', '這個 Line 的殘留', 'Line'],
    ['zh-TW', '刪掉 Zoom', 'Zoom'],
  ] as const)('%s "%s" -> %s', (lang, text, name) => {
    expect(extractAppName(text, lang)).toBe(name);
  });
});

describe('assistant failures', () => {
  it.each([
    ['AUTH_REQUIRED', 'chat.errorAuth'],
    ['refresh failed: AUTH_EXPIRED', 'chat.errorAuth'],
    ['RATE_LIMITED', 'chat.errorRate'],
    ['API request failed: 503', 'chat.errorNetwork'],
    ['operation timed out', 'chat.errorNetwork'],
    ['Invalid response: no reply', 'chat.errorGeneral'],
    ['API_ERROR_404', 'chat.errorGeneral'],
  ] as const)('%s -> %s', (error, key) => {
    expect(assistantErrorKey(error)).toBe(key);
  });

  it.each([
    ['API request failed: Failed to connect to 127.0.0.1 port 11434: Connection refused', 'chat.errorLocalUnreachable'],
    ['API request failed: Could not resolve host: llm.example.com', 'chat.errorLocalUnreachable'],
    ['API_ERROR_404', 'chat.errorLocalNotFound'],
    ['API request failed: Operation timed out after 60000 milliseconds', 'chat.errorLocalTimeout'],
    ['API_ERROR_500', 'chat.errorLocalGeneral'],
    ['RATE_LIMITED', 'chat.errorRate'],
  ] as const)('with a model server of its own: %s -> %s', (error, key) => {
    expect(assistantErrorKey(error, true)).toBe(key);
  });
});
