// What a page shows is the program's state, also when it was loaded after detection began
// and when the program went away and came back under it.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

// A real recording takes a monitor pass, a probe of the room and ffmpeg's start: tens of
// seconds. Only a safety net.
const RECORDING_DEADLINE_MS = 240000;

const LIVE = streamer('20250101000001', { name: '夜读', url: 'https://live.douyin.com/7300000001' });
const OFFLINE = streamer('20250101000002', { name: '晨跑', url: 'https://live.douyin.com/7300000002', status: 'live' });
const SETTINGS = (dir) => ({ detectionInterval: 5, savePath: path.join(dir, 'videos'), streamSource: 'flv',
  recordQuality: '超清', recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0 });

async function panel(page) {
  return page.evaluate(() => ({
    text: document.getElementById('status-text').textContent,
    start: !document.getElementById('btn-detect').disabled,
    stop: !document.getElementById('btn-stop').disabled,
    dot: document.getElementById('status-indicator').className,
  }));
}

function megabytes(badge) {
  const m = /^⏺ 录制中 · \d\d:\d\d:\d\d · (\d+\.\d\d) MB$/.exec(badge || '');
  return m ? Number(m[1]) : null;
}

describe('the state after a reload', () => {
  const suite = pageSuite();

  test('reloaded while recording, and opened on a second device, the page shows detection running and the growing size',
    async () => {
      // The fake stream gives ffmpeg too little to begin writing; the test writes into the
      // recording's file instead, and the watchdog that would restart a file that does not
      // grow is off.
      const { page, context, ombrix } = await suite.open({ streamers: [LIVE], settings: SETTINGS,
        config: ['[recording]', 'stall_timeout = 0'] });
      await page.locator('.streamer-card').waitFor();
      await page.click('#btn-detect');
      const badge = page.locator('.streamer-card .recording-badge');
      await waitFor(async () => (await badge.count()) === 1, 'the recording badge', RECORDING_DEADLINE_MS);

      await page.reload();
      await page.locator('.streamer-card').waitFor();
      await waitFor(async () => (await panel(page)).stop, 'the running state after the reload');
      const shown = await panel(page);
      assert.deepEqual([shown.start, shown.stop, shown.dot], [false, true, 'status-dot active']);
      assert.match(shown.text, /^监测1个直播间 · 录制[01]个/);
      // The size is read from the file as it grows.
      const folder = path.join(ombrix.dir, 'videos', '夜读');
      const recordings = () => (fs.existsSync(folder) ? fs.readdirSync(folder).filter((f) => f.endsWith('.ts')) : []);
      await waitFor(() => recordings().length === 1, 'ffmpeg opening the recording file');
      const [file] = recordings();
      fs.appendFileSync(path.join(folder, file), Buffer.alloc(3 * 1024 * 1024));
      await waitFor(async () => megabytes(await badge.textContent()) === 3, 'the badge showing 3.00 MB');
      fs.appendFileSync(path.join(folder, file), Buffer.alloc(1024 * 1024 + 512 * 1024));
      await waitFor(async () => megabytes(await badge.textContent()) === 4.5, 'the badge showing 4.50 MB');
      assert.equal(await page.locator('.streamer-card .streamer-status').textContent(), '抖音 · 🔴 直播中 · 自动录制');

      // While the program is away the badge and the live state are the last known, greyed.
      await ombrix.restart({
        down: async () => {
          await page.locator('#connection-banner').waitFor({ state: 'visible' });
          const shown = await page.evaluate(() => {
            const badge = document.querySelector('.recording-badge');
            return { badge: badge.textContent, filter: getComputedStyle(badge).filter,
              status: document.querySelector('.streamer-status').textContent,
              start: document.getElementById('btn-detect').disabled, stop: document.getElementById('btn-stop').disabled };
          });
          assert.match(shown.badge, /^⏺ 录制中（最后已知） · \d\d:\d\d:\d\d · 4\.50 MB$/);
          assert.deepEqual([shown.filter, shown.status, shown.start, shown.stop],
            ['grayscale(1)', '最后已知：直播中 · 连接已断开', true, true]);
        },
      });
      // Back (with a new session token the page loads itself again); detection resumes.
      await waitFor(async () => (await panel(page).catch(() => ({}))).stop, 'the running state after the restart');

      // A phone opened now sees the same, and stops detection; the first page follows.
      const phone = await suite.openPage(ombrix, { viewport: { width: 390, height: 844 } });
      await waitFor(async () => (await panel(phone.page)).stop, 'the running state on the phone');
      // On the phone nothing is wider than the screen, no button breaks its caption, and
      // the add tab does not speak of a keyboard.
      const layout = await phone.page.evaluate(() => {
        const lines = (node) => {
          const range = document.createRange();
          range.selectNodeContents(node);
          return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
        };
        return {
          wider: document.documentElement.scrollWidth > window.innerWidth,
          broken: Array.from(document.querySelectorAll('.control-button, .action-button'))
            .filter((b) => lines(b) > 1).map((b) => b.textContent),
          placeholder: document.getElementById('streamer-urls').placeholder,
        };
      });
      assert.deepEqual(layout, { wider: false, broken: [], placeholder: '粘贴要检测录制的主播链接，一行一个' });
      await phone.page.click('#btn-stop');
      await waitFor(async () => (await panel(page)).start, 'the first page seeing the stop');
      assert.deepEqual(await panel(page), { text: '已停止', start: true, stop: false, dot: 'status-dot inactive' });
      await waitFor(async () => (await badge.count()) === 0, 'the badge going away');
      // Nothing is watched now: the last state seen is said as such.
      assert.equal(await page.locator('.streamer-card .streamer-status').textContent(), '抖音 · 上次检测：直播中 · 未在检测');
      await phone.context.close();
      await context.close();
    });
});

describe('a program that goes away', () => {
  const suite = pageSuite();

  test('the page says so, keeps what it showed, refuses actions plainly and reloads when the program is back', async () => {
    const { page, context, dialogs, ombrix, consoleLines } = await suite.open({ streamers: [LIVE, OFFLINE], inAddedOrder: true });
    await page.locator('.streamer-card').nth(1).waitFor();
    const banner = page.locator('#connection-banner');
    assert.equal(await banner.isVisible(), false);
    await page.evaluate(() => { window.beforeRestart = true; });

    await ombrix.restart({
      down: async () => {
        await banner.waitFor({ state: 'visible' });
        assert.equal(await banner.textContent(), '与 Ombrix 的连接已断开，正在重连…');
        assert.deepEqual(await page.locator('.streamer-name').allTextContents(), ['夜读', '晨跑']);
        // Nothing can be started or stopped meanwhile; the cards are the last known state.
        assert.deepEqual(await panel(page), { text: '连接已断开 · 上次：未启动', start: false, stop: false, dot: 'status-dot inactive' });
        assert.deepEqual(await page.locator('.streamer-status').allTextContents(),
          ['最后已知：尚未检测 · 连接已断开', '最后已知：直播中 · 连接已断开']);
        assert.equal(await page.evaluate(() => document.getElementById('streamer-list-container').classList.contains('stale')), true);
        // A failed add keeps the list as it was.
        await page.locator('.tab', { hasText: '添加主播' }).click();
        await page.fill('#streamer-urls', 'https://live.douyin.com/7300000003');
        await page.click('#btn-add');
        await page.waitForFunction(() => document.getElementById('add-report').textContent.startsWith('添加完成'));
        assert.equal(await page.inputValue('#streamer-urls'), 'https://live.douyin.com/7300000003');
        await page.locator('.tab', { hasText: '主播列表' }).click();
        assert.deepEqual(await page.locator('.streamer-name').allTextContents(), ['夜读', '晨跑']);
      },
    });

    // Back with a new session token: the page loads itself again and works.
    await waitFor(() => page.evaluate(() => window.beforeRestart === undefined).catch(() => false), 'the page reloading');
    await page.locator('.streamer-card').nth(1).waitFor();
    assert.equal(await banner.isVisible(), false);
    assert.ok(consoleLines.includes('Ombrix 已重新启动，重新加载页面'), consoleLines.join('\n'));
    await page.click('#btn-detect');
    await waitFor(async () => (await panel(page)).stop, 'detection starting after the restart');
    await page.click('#btn-stop');
    await waitFor(async () => (await panel(page)).start, 'detection stopping');
    await context.close();
  });
});
