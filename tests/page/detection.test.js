// Start and Stop, the Chrome-missing dialog and the detector's status text.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

// A real recording takes a monitor pass, a browser probe of the room and ffmpeg's start:
// tens of seconds. Only a safety net.
const RECORDING_DEADLINE_MS = 240000;

async function panel(page) {
  return page.evaluate(() => ({
    text: document.getElementById('status-text').textContent,
    start: !document.getElementById('btn-detect').disabled,
    stop: !document.getElementById('btn-stop').disabled,
    dot: document.getElementById('status-indicator').className,
  }));
}

const STOPPED = { text: '未启动', start: true, stop: false, dot: 'status-dot inactive' };

// The bytes recorded for 夜读 so far, over every file of its folder.
function recordedBytes(ombrix) {
  const folder = path.join(ombrix.dir, 'videos', '夜读');
  if (!fs.existsSync(folder)) return 0;
  return fs.readdirSync(folder)
    .map((name) => fs.statSync(path.join(folder, name), { throwIfNoEntry: false })?.size || 0)
    .reduce((sum, size) => sum + size, 0);
}

// The live stream goes on: the recording's file grows while it runs.
async function bytesArrive(ombrix) {
  await waitFor(() => recordedBytes(ombrix) > 0, 'bytes in the recording', RECORDING_DEADLINE_MS);
  const some = recordedBytes(ombrix);
  await waitFor(() => recordedBytes(ombrix) > some, 'the recording growing', RECORDING_DEADLINE_MS);
}

const RECORD_SETTINGS = (dir) => ({ detectionInterval: 15, savePath: path.join(dir, 'videos'), streamSource: 'flv',
  recordQuality: '超清', recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0 });

describe('detection controls', () => {
  const suite = pageSuite();

  async function start(chrome, data = {}) {
    const opened = await suite.open({ chrome, ...data });
    const calls = [];
    opened.page.on('request', (request) => {
      const m = /\/api\/(CheckChromeInstalled|StartDetection|StopDetection)$/.exec(request.url());
      if (m) calls.push(m[1]);
    });
    await opened.page.locator('#streamer-list-container > *').first().waitFor();
    return { calls, ...opened };
  }

  test('without a browser Start shows the dialog for the machine running Ombrix; 稍后安装 and 我已安装', async () => {
    const { page, dialogs, calls, consoleLines, ombrix, context, blocked } = await start('missing');
    const modal = page.locator('#chrome-modal');

    await page.click('#btn-detect');
    await modal.waitFor({ state: 'visible' });
    assert.deepEqual(await panel(page), STOPPED);
    assert.deepEqual(calls, ['CheckChromeInstalled']);
    assert.equal(await modal.locator('.modal-title').textContent(), '⚠️ 需要安装Chrome浏览器');
    assert.equal(await modal.locator('.modal-subtitle').textContent(), '录制功能依赖Chrome浏览器支持');
    // Served to a browser: the steps are for the machine that runs Ombrix, and no installer
    // is offered to the viewer.
    assert.deepEqual(await modal.locator('li').allTextContents(), [
      '在运行 Ombrix 的电脑上安装 Chromium 或 Chrome（Debian/Ubuntu：sudo apt install chromium）', '安装完成后，点击"我已安装"按钮继续',
    ]);
    assert.deepEqual(await modal.locator('button:visible').allTextContents(), ['稍后安装', '我已安装']);
    const box = await modal.locator('.modal-box').evaluate((b) => getComputedStyle(b).width);
    assert.equal(box, '560px');

    await modal.locator('button', { hasText: '稍后安装' }).click();
    await modal.waitFor({ state: 'hidden' });
    assert.deepEqual(await panel(page), STOPPED);

    await page.click('#btn-detect');
    await modal.waitFor({ state: 'visible' });
    await modal.locator('button', { hasText: '我已安装' }).click();
    await page.locator('#chrome-modal-message').waitFor();
    assert.equal(await page.textContent('#chrome-modal-message'),
      '⚠️ 仍未检测到Chrome浏览器。请确认Chrome已完成安装；如果刚刚安装完成，可能需要稍等片刻后再试。');
    assert.equal(await modal.isVisible(), true);
    assert.deepEqual(await panel(page), STOPPED);

    assert.ok(!calls.includes('StartDetection'));
    assert.deepEqual(blocked, []);

    // The browser is installed now: 我已安装 starts detection.
    fs.symlinkSync('/usr/bin/chromium', ombrix.chromePath);
    await modal.locator('button', { hasText: '我已安装' }).click();
    await modal.waitFor({ state: 'hidden' });
    await waitFor(async () => (await panel(page)).stop, 'the running state');
    const running = await panel(page);
    assert.deepEqual([running.start, running.stop, running.dot], [false, true, 'status-dot active']);
    await waitFor(() => consoleLines.includes('✅ 录制检测已启动'), 'the start message');
    assert.ok(consoleLines.indexOf('重新检查Chrome浏览器...') < consoleLines.indexOf('✅ 检测到Chrome浏览器，准备启动录制...'));

    // The detector reports at its start and then every 10 seconds.
    await waitFor(async () => (await panel(page)).text === '监测0个直播间 · 录制0个', 'the detector:status text');

    await page.click('#btn-stop');
    await waitFor(async () => (await panel(page)).text === '已停止', 'the stopped state');
    assert.deepEqual(await panel(page), { text: '已停止', start: true, stop: false, dot: 'status-dot inactive' });
    await context.close();
  });

  test('with a browser Start starts at once and Stop stops', async () => {
    const { page, calls, context } = await start('present');
    await page.click('#btn-detect');
    await waitFor(async () => (await panel(page)).stop, 'the running state');
    assert.equal(await page.isVisible('#chrome-modal'), false);
    assert.deepEqual(calls, ['CheckChromeInstalled', 'StartDetection']);
    const text = (await panel(page)).text;
    assert.ok(['检测中...', '监测0个直播间 · 录制0个'].includes(text), text);

    await page.click('#btn-stop');
    await waitFor(async () => (await panel(page)).start, 'the stopped state');
    assert.deepEqual(await panel(page), { text: '已停止', start: true, stop: false, dot: 'status-dot inactive' });
    await context.close();
  });

  test('detection running when the program ends is back after its restart, and the status says so; not after Stop', async () => {
    const { page, ombrix, context } = await start('present');
    // The page reloads itself when the program comes back with a new session.
    async function restarted() {
      await page.evaluate(() => { window.beforeRestart = true; });
      await ombrix.restart();
      await waitFor(() => page.evaluate(() => window.beforeRestart === undefined).catch(() => false), 'the page reloading');
      await waitFor(() => page.evaluate(() => app.statusKnown).catch(() => false), 'the detection state read');
    }

    await page.click('#btn-detect');
    await waitFor(async () => (await panel(page)).stop, 'the running state');
    await restarted();
    assert.deepEqual(await panel(page),
      { text: '监测0个直播间 · 录制0个 · 启动时已恢复上次的检测', start: false, stop: true, dot: 'status-dot active' });
    assert.ok(ombrix.log().includes('▶️ 启动时已自动开始录制（恢复上次状态：上次退出时仍在检测）'), ombrix.log());
    // The status reports, which rewrite the line, keep saying so until this page's Stop or Start.
    await page.evaluate(() => { document.getElementById('status-text').textContent = 'before the next report'; });
    await waitFor(async () => (await panel(page)).text !== 'before the next report', 'a status report');
    assert.equal((await panel(page)).text, '监测0个直播间 · 录制0个 · 启动时已恢复上次的检测');

    await page.click('#btn-stop');
    await waitFor(async () => (await panel(page)).start, 'the stopped state');
    await restarted();
    assert.deepEqual(await panel(page), STOPPED);
    await context.close();
  });

  test('a live streamer is recorded: the live state arrives as an event, the badge counts up', async () => {
    const { page, ombrix, context } = await start('present', {
      streamers: [streamer('20250101000001', { name: '夜读', url: 'https://live.douyin.com/7300000001' })],
      settings: (dir) => ({ detectionInterval: 15, savePath: path.join(dir, 'videos'), streamSource: 'flv',
        recordQuality: '超清', recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0 }),
    });
    const card = page.locator('.streamer-card');
    assert.equal(await card.locator('.streamer-status').textContent(), '抖音 · 尚未检测 · 未在检测');

    await page.click('#btn-detect');
    const badge = card.locator('.recording-badge');
    await waitFor(async () => (await badge.count()) === 1, 'the recording badge', RECORDING_DEADLINE_MS);
    const first = await badge.textContent();
    assert.match(first, /^⏺ 录制中 · \d\d:\d\d:\d\d · (0 MB|\d+\.\d\d MB)$/);
    // The page's list is only patched by streamer:status events: the live state came as one.
    await waitFor(async () => (await card.locator('.streamer-status').textContent()) === '抖音 · 🔴 直播中 · 自动录制',
      'the live state', RECORDING_DEADLINE_MS);
    // The poll brings the running duration up to date.
    await waitFor(async () => {
      const text = await badge.textContent();
      return text !== null && text.split(' · ')[1] > first.split(' · ')[1];
    }, 'the badge counting up');
    await waitFor(async () => (await panel(page)).text.startsWith('监测1个直播间 · 录制'), 'the detector:status text',
      RECORDING_DEADLINE_MS);
    await bytesArrive(ombrix);
    // ... and so does the size on the badge.
    await waitFor(async () => parseFloat(((await badge.textContent()) ?? '').split(' · ')[2]) > 0,
      'the badge showing the bytes recorded');

    await page.click('#btn-stop');
    await waitFor(async () => (await badge.count()) === 0, 'the badge going away');
    const files = fs.readdirSync(path.join(ombrix.dir, 'videos', '夜读'));
    assert.ok(files.some((f) => f.endsWith('.ts')), files.join());
    assert.ok(recordedBytes(ombrix) > 0);
    await context.close();
  });

  test('a recording that cannot start says why on its card, after a reload too', async () => {
    const { page, context } = await start('present', {
      streamers: [streamer('20250101000001', { name: '夜读', url: 'https://live.douyin.com/7300000001' })],
      settings: (dir) => {
        // A save path below a file: no folder can be made there.
        fs.writeFileSync(path.join(dir, 'not-a-folder'), 'x');
        return { ...RECORD_SETTINGS(dir), savePath: path.join(dir, 'not-a-folder', 'videos') };
      },
    });
    await page.click('#btn-detect');
    const failed = page.locator('.streamer-card .recording-failed');
    await waitFor(async () => (await failed.count()) === 1, 'the failure on the card', RECORDING_DEADLINE_MS);
    assert.match(await failed.textContent(),
      /^录制失败：无法创建保存目录（.+），请在设置中检查保存路径 · 下次尝试：(\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d$/);
    assert.equal(await page.locator('.recording-badge').count(), 0);

    // A fresh page reads it from the program.
    await page.reload();
    await waitFor(async () => (await failed.count()) === 1, 'the failure after a reload');

    // Nothing is tried while detection is stopped: the card says nothing of it.
    await page.click('#btn-stop');
    await waitFor(async () => (await failed.count()) === 0, 'the failure gone once stopped');
    await context.close();
  });

  test('deleting a recording streamer says the recording ends and the files stay, and ends it at once', async () => {
    const { page, dialogs, ombrix, context } = await start('present', {
      streamers: [streamer('20250101000001', { name: '夜读', url: 'https://live.douyin.com/7300000001' })],
      settings: RECORD_SETTINGS,
    });
    await page.click('#btn-detect');
    const badge = page.locator('.recording-badge');
    await waitFor(async () => (await badge.count()) === 1, 'the recording badge', RECORDING_DEADLINE_MS);
    await bytesArrive(ombrix);
    const recorded = recordedBytes(ombrix);

    const [asked] = await Promise.all([dialogs.next(), page.getByTitle('删除主播').click()]);
    assert.deepEqual(asked, {
      type: 'confirm',
      message: '确认删除主播「夜读」？\n正在进行的录制将立即结束，已录制的文件会保留在保存目录中，不会被删除。',
    });
    await page.waitForFunction(() => document.querySelectorAll('.streamer-card').length === 0);
    // Its ffmpeg is asked to finish at once: the status line counts no recording.
    await waitFor(async () => (await panel(page)).text === '监测0个直播间 · 录制0个', 'the recording ended');
    await waitFor(() => ombrix.log().includes('已删除主播 夜读，已停止对其检测与录制（已录制的文件保留）'), 'the log line');
    const files = fs.readdirSync(path.join(ombrix.dir, 'videos', '夜读'));
    assert.ok(files.some((f) => f.endsWith('.ts')), files.join());
    assert.ok(recordedBytes(ombrix) >= recorded, `${recordedBytes(ombrix)} bytes kept of ${recorded}`);
    await context.close();
  });
});
