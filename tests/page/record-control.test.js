// One streamer's recording by the user's word: 停止本次录制 ends this broadcast's
// recording only, 立即录制 records a manual streamer while it is live, and switching off
// 自动录制 while it records asks first. Real recordings of the fake Douyin's live stream.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

// A monitor pass, a probe and ffmpeg's start: tens of seconds. Only a safety net.
const DEADLINE_MS = 240000;
const SETTINGS = (dir) => ({ detectionInterval: 5, savePath: path.join(dir, 'videos'), streamSource: 'flv',
  recordQuality: '超清', recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0 });
const LIVE = { name: '夜读', url: 'https://live.douyin.com/7300000001' };

describe('recording by the user\'s word', () => {
  const suite = pageSuite();

  async function detecting(strategy) {
    const opened = await suite.open({ streamers: [streamer('20250101000001', { ...LIVE, recordStrategy: strategy })], settings: SETTINGS });
    const { page } = opened;
    await page.locator('.streamer-card').waitFor();
    await page.waitForFunction(() => !document.getElementById('btn-detect').disabled);
    // The live states that reach the page, counted.
    await page.evaluate(() => {
      window.liveEvents = 0;
      backend.on('streamer:status', (p) => { if (p.status === 'live') window.liveEvents++; });
    });
    return { ...opened, card: page.locator('.streamer-card'), badge: page.locator('.streamer-card .recording-badge') };
  }

  test('停止本次录制 ends the recording, keeps checking without recording, and 继续录制 records again', async () => {
    const { page, context, dialogs, card, badge, ombrix } = await detecting('auto');
    await page.click('#btn-detect');
    await waitFor(async () => (await badge.count()) === 1, 'the recording badge', DEADLINE_MS);

    dialogs.cancelNext();
    const [kept] = await Promise.all([dialogs.next(), card.getByRole('button', { name: '⏹ 停止本次录制' }).click()]);
    assert.equal(kept.message, '停止「夜读」的本次录制？\n已录制的文件会保留。这次直播不再录制，下次开播仍会自动录制。');
    assert.equal(await badge.count(), 1);

    await card.getByRole('button', { name: '⏹ 停止本次录制' }).click();
    await waitFor(async () => (await badge.count()) === 0, 'the badge going away', DEADLINE_MS);
    assert.equal(await card.locator('.override-note').textContent(), '（本次直播已停止录制，下次开播自动录制）');
    // Still checked: live states keep coming (none came while it recorded), and nothing is recorded.
    const before = await page.evaluate(() => window.liveEvents);
    await waitFor(async () => (await page.evaluate(() => window.liveEvents)) > before + 1, 'two more checks', DEADLINE_MS);
    assert.equal(await badge.count(), 0);
    assert.match(ombrix.log(), /主播 夜读 已停止本次录制（已录制的文件保留）/);
    assert.equal(await page.locator('.streamer-card .strategy').textContent(), '自动录制');

    await card.getByRole('button', { name: '⏺ 继续录制' }).click();
    await waitFor(async () => (await badge.count()) === 1, 'recording again', DEADLINE_MS);
    await context.close();
  });

  test('switching off 自动录制 while it records asks first; OK ends the recording', async () => {
    const { page, context, dialogs, card, badge } = await detecting('auto');
    await page.click('#btn-detect');
    await waitFor(async () => (await badge.count()) === 1, 'the recording badge', DEADLINE_MS);
    dialogs.cancelNext();
    const [asked] = await Promise.all([dialogs.next(), card.locator('.strategy').click()]);
    assert.equal(asked.message, '「夜读」正在录制。\n改为手动录制会结束这次录制（已录制的文件保留），之后不再检测这个主播。\n' +
      '只想停止这一次，请用「停止本次录制」。');
    assert.equal(await card.locator('.strategy').textContent(), '自动录制');
    assert.equal(await badge.count(), 1);
    await card.locator('.strategy').click();
    await card.locator('.strategy.manual').waitFor();
    await waitFor(async () => (await badge.count()) === 0, 'the recording ending', DEADLINE_MS);
    await context.close();
  });

  test('立即录制 waits for detection, then records a manual streamer; 停止本次录制 ends it', async () => {
    const { page, context, card, badge } = await detecting('manual');
    const now = card.getByRole('button', { name: '⏺ 立即录制' });
    assert.equal(await now.isDisabled(), true);
    assert.equal(await now.getAttribute('title'), '请先点击「开始录制」开始检测');
    await page.click('#btn-detect');
    await page.waitForFunction(() => !document.querySelector('.record-now')?.disabled);
    await now.click();
    await waitFor(async () => (await badge.count()) === 1, 'the recording badge', DEADLINE_MS);
    assert.equal(await card.locator('.streamer-status').textContent(), '抖音 · 🔴 直播中 · 手动录制（立即录制：本次直播）');
    await card.getByRole('button', { name: '⏹ 停止本次录制' }).click();
    await waitFor(async () => (await badge.count()) === 0, 'the badge going away', DEADLINE_MS);
    // Back to manual: not watched, 立即录制 offered again.
    await card.getByRole('button', { name: '⏺ 立即录制' }).waitFor();
    assert.equal(await card.locator('.streamer-status').textContent(), '抖音 · 上次检测：直播中 · 手动录制');
    await context.close();
  });
});
