// A recording's chat in the player of 录制文件: the count in the list, the comments over
// the video at their time, the toggle, density and size kept in the browser, the line of
// comments a minute that seeks, and the search. A real video made by ffmpeg with a
// .jsonl beside it in the recorder's own format.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

const DOCS = path.resolve(__dirname, '../../docs');

const STREAMERS = [streamer('20250301090000', { name: '小明', status: 'offline' })];
const WITH_CHAT = '小明/小明_2025-03-07_21-05-09.mp4';
const WITHOUT_CHAT = '小明/小明_2025-03-06_21-05-09.mp4';
const INJECTED = '<img src=x onerror="window.chatInjected=1">';

// A line as the recorder writes it.
const line = (t, content, nickname = '观众', kind = 'chat') =>
  JSON.stringify({ t, kind, userId: '42', nickname, content }) + '\n';

// Minute 0: two; minute 1: three; minute 2, the busiest: thirty-one; minute 3: two.
function chatFile() {
  let text = line(3, '第一条弹幕', '小明') + line(4, INJECTED, '坏人') +
    JSON.stringify({ t: 5, kind: 'member', userId: '7', nickname: '路人' }) + '\n' +
    line(61, '一') + line(62, '二') + line(63, '三') +
    '{"t":64,"kind":"chat","content":"a line cut o\n';
  for (let i = 0; i < 30; ++i) {
    text += line(Math.round((120 + 0.4 * i) * 10) / 10, '刷屏 ' + i);
    if (i === 12) text += line(125.1, 'hello World', '阿花');
  }
  text += JSON.stringify({ t: 150, kind: 'viewers', viewers: 1200 }) + '\n';
  return text + line(185, 'hi') + line(190, 'HELLO again', '阿花');
}

// `seconds` of H.264 video with AAC audio, made by the real ffmpeg.
function makeMedia(file, seconds) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=320x240:rate=10:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '20', '-c:a', 'aac', '-shortest',
    '-movflags', '+faststart', '-f', 'mp4', file]);
  assert.equal(made.status, 0, String(made.stderr));
}

function prepare(dir) {
  const video = path.join(dir, 'video');
  makeMedia(path.join(video, WITH_CHAT), 240);
  fs.writeFileSync(path.join(video, WITH_CHAT.replace(/\.mp4$/, '.jsonl')), chatFile());
  makeMedia(path.join(video, WITHOUT_CHAT), 3);
}

describe('chat replay in the player', () => {
  const suite = pageSuite();
  let ombrix;

  before(async () => {
    ombrix = await suite.startOmbrix({
      streamers: STREAMERS,
      settings: (dir) => ({ savePath: path.join(dir, 'video'), recordFormat: 'mp4', detectionInterval: 15 }),
      prepare,
    });
  });

  const row = (page, file) => page.locator(`.file-row:has(.file-name:text-is("${file}"))`);

  async function openTab(options) {
    const opened = await suite.openPage(ombrix, options);
    await opened.page.click('.tab[data-arg="files"]');
    await row(opened.page, WITH_CHAT).waitFor();
    return opened;
  }

  // The player open on the recording with chat, paused at `seconds`, its first stretch
  // of comments arrived.
  async function playerAt(page, seconds) {
    if (!(await page.isVisible('#player-modal'))) {
      await row(page, WITH_CHAT).locator('button:has-text("播放")').click();
    }
    await waitFor(() => page.evaluate(() => document.getElementById('player-video').readyState >= 1), 'the video loaded');
    await page.evaluate((t) => {
      const video = document.getElementById('player-video');
      video.pause();
      video.currentTime = t;
    }, seconds);
    await waitFor(() => page.evaluate((t) => {
      const minute = Math.floor(t / 60);
      return !document.getElementById('player-video').seeking && Array.isArray(chatReplay.stretches.get(minute));
    }, seconds), 'the comments at ' + seconds + ' s');
    await frames(page);
  }

  // A few frames drawn: what the overlay shows now is what it shows at this time.
  const frames = (page) => page.evaluate(() => new Promise((resolve) => {
    let left = 3;
    const next = () => (--left === 0 ? resolve() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }));

  const shownTexts = (page) => page.locator('#chat-overlay .chat-comment').allTextContents();

  test('the list shows how many comments each recording has', async () => {
    const { page, context } = await openTab();
    assert.equal(await row(page, WITH_CHAT).locator('.file-chat').textContent(), '💬 38');
    assert.equal(await row(page, WITHOUT_CHAT).locator('.file-chat').count(), 0);
    // Without chat, the player has no chat panel.
    await row(page, WITHOUT_CHAT).locator('button:has-text("播放")').click();
    assert.equal(await page.isVisible('#chat-panel'), false);
    await page.click('#player-modal button:has-text("关闭")');
    await context.close();
  });

  test('a comment shows over the video at its time, not before, and as text', async () => {
    const { page, context } = await openTab();
    await playerAt(page, 2);
    assert.deepEqual(await shownTexts(page), [], 'nothing before 3 s');
    await playerAt(page, 3.5);
    assert.deepEqual(await shownTexts(page), ['第一条弹幕']);
    await playerAt(page, 4.5);
    assert.deepEqual(await shownTexts(page), ['第一条弹幕', INJECTED]);
    assert.equal(await page.locator('#chat-overlay img').count(), 0, 'markup in a comment stays text');
    assert.equal(await page.evaluate(() => window.chatInjected), undefined);
    // A comment moves right to left with the video's clock.
    const x = () => page.evaluate(() => document.querySelector('#chat-overlay .chat-comment').getBoundingClientRect().left);
    const before = await x();
    await playerAt(page, 6);
    assert.ok(await x() < before, 'scrolled left');
    // Gone once its way across has ended, and a seek back shows it again.
    await playerAt(page, 12);
    assert.deepEqual(await shownTexts(page), []);
    await playerAt(page, 3.5);
    assert.deepEqual(await shownTexts(page), ['第一条弹幕']);
    await context.close();
  });

  test('the toggle hides the comments, and the choices stay for the next opening', async () => {
    const { page, context } = await openTab();
    await playerAt(page, 3.5);
    assert.equal(await page.textContent('#chat-toggle'), '💬 弹幕：开');
    await page.click('#chat-toggle');
    assert.equal(await page.textContent('#chat-toggle'), '💬 弹幕：关');
    assert.equal(await page.isVisible('#chat-overlay'), false);
    await frames(page);
    assert.deepEqual(await shownTexts(page), []);

    // At 132 s, twenty comments are on their way: 少 shows ten, 多 all of them.
    await page.click('#chat-toggle');
    await page.selectOption('#chat-density', 'low');
    await playerAt(page, 132);
    assert.equal((await shownTexts(page)).length, 10);
    await page.selectOption('#chat-density', 'high');
    await page.selectOption('#chat-size', 'large');
    await frames(page);
    assert.equal((await shownTexts(page)).length, 20);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.chat-comment')).fontSize), '30px');
    await page.click('#chat-toggle');

    await page.reload();
    await page.click('.tab[data-arg="files"]');
    await row(page, WITH_CHAT).locator('button:has-text("播放")').click();
    assert.equal(await page.textContent('#chat-toggle'), '💬 弹幕：关');
    assert.equal(await page.inputValue('#chat-density'), 'high');
    assert.equal(await page.inputValue('#chat-size'), 'large');
    assert.equal(await page.isVisible('#chat-overlay'), false);
    await page.click('#chat-toggle');
    await page.selectOption('#chat-density', 'medium');
    await page.selectOption('#chat-size', 'medium');
    await context.close();
  });

  test('the line of comments a minute has the busiest minute highest, and a click seeks there', async () => {
    const { page, context } = await openTab();
    await playerAt(page, 0);
    const bars = page.locator('#chat-minutes .chat-minute');
    await waitFor(async () => (await bars.count()) === 4, 'a bar for each of the four minutes');
    assert.deepEqual(await bars.evaluateAll((all) => all.map((b) => Number(b.dataset.count))), [2, 3, 31, 2]);
    const heights = await bars.evaluateAll((all) => all.map((b) => b.getBoundingClientRect().height));
    assert.equal(heights.indexOf(Math.max(...heights)), 2, heights.join(','));
    await bars.nth(2).click({ position: { x: 1, y: 30 } });
    const now = await page.evaluate(() => document.getElementById('player-video').currentTime);
    assert.ok(Math.abs(now - 120) < 1, 'at ' + now);
    await context.close();
  });

  test('a search lists the moments with the word, and a click seeks to one', async () => {
    const { page, context } = await openTab();
    await playerAt(page, 0);
    await page.fill('#chat-query', 'HELLO');
    await page.press('#chat-query', 'Enter');
    const moments = page.locator('#chat-found .chat-moment');
    await waitFor(async () => (await moments.count()) === 2, 'two moments');
    assert.deepEqual(await moments.locator('.chat-moment-time').allTextContents(), ['02:05', '03:10']);
    assert.deepEqual(await moments.locator('.chat-moment-text').allTextContents(), ['hello World', 'HELLO again']);
    await moments.nth(1).click();
    const now = await page.evaluate(() => document.getElementById('player-video').currentTime);
    assert.ok(Math.abs(now - 190) < 0.5, 'at ' + now);
    // Markup searched for is found as the text it is, and shown as text.
    await page.fill('#chat-query', '<img');
    await page.press('#chat-query', 'Enter');
    await waitFor(async () => (await moments.count()) === 1, 'the comment with markup');
    assert.equal(await moments.locator('.chat-moment-text').textContent(), INJECTED);
    assert.equal(await page.locator('#chat-found img').count(), 0);
    await page.fill('#chat-query', '不存在的词');
    await page.press('#chat-query', 'Enter');
    await waitFor(async () => (await page.textContent('#chat-found')).includes('没有含'), 'no match said');
    await context.close();
  });

  test('picture of the player with chat for the user guide', async () => {
    const { page, context } = await openTab({ viewport: { width: 1024, height: 900 } });
    await playerAt(page, 130);
    await page.fill('#chat-query', 'hello');
    await page.press('#chat-query', 'Enter');
    await page.locator('#chat-found .chat-moment').first().waitFor();
    await page.screenshot({ path: path.join(DOCS, 'guide-chat.png') });
    await context.close();
  });
});
