// Failures reach the card, and the log tab shows the program's log as it is written,
// narrowed to one streamer or one kind of line.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

const DEADLINE_MS = 240000;  // a few check cycles; only a safety net
const SETTINGS = (dir) => ({ detectionInterval: 5, savePath: path.join(dir, 'videos'), streamSource: 'flv',
  recordQuality: '超清', recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0 });
// A room the fake Douyin does not know: every check reads nothing.
const BROKEN = streamer('20250101000001', { name: '断线', url: 'https://live.douyin.com/7300000077' });
const OFFLINE = streamer('20250101000002', { name: '晨跑', url: 'https://live.douyin.com/7300000002' });

describe('failures and the log', () => {
  const suite = pageSuite();

  test('a streamer whose checks fail says so on its card; the log tab follows and filters the log', async () => {
    const { page, context } = await suite.open({ streamers: [BROKEN, OFFLINE], settings: SETTINGS });
    await page.locator('.streamer-card').nth(1).waitFor();
    await page.waitForFunction(() => !document.getElementById('btn-detect').disabled);
    await page.click('#btn-detect');

    const failed = page.locator('.streamer-card', { hasText: '断线' }).locator('.check-failed');
    await waitFor(async () => /×[2-9]/.test((await failed.textContent().catch(() => '')) || ''), 'two failed checks', DEADLINE_MS);
    assert.match(await failed.textContent(), /^获取信息失败 ×\d+ · 未能读取直播间信息 · 自 \d\d:\d\d:\d\d 起未成功过$/);
    assert.equal(await page.locator('.streamer-card', { hasText: '断线' }).locator('.streamer-status').textContent(),
      '抖音 · 检测失败 · 自动录制');
    // The streamer that reads well has none.
    await waitFor(async () => (await page.locator('.streamer-card', { hasText: '晨跑' }).locator('.streamer-status').textContent())
      .includes('离线'), 'the other one checked', DEADLINE_MS);
    assert.equal(await page.locator('.streamer-card', { hasText: '晨跑' }).locator('.check-failed').count(), 0);

    await page.locator('.tab', { hasText: '日志' }).click();
    const lines = page.locator('#log-lines .log-line');
    await lines.first().waitFor();
    const failures = async () => (await lines.allTextContents()).filter((l) => l.includes('主播 断线 获取信息失败')).length;
    const seen = await failures();
    assert.ok(seen > 0, 'the failures are in the log');
    // New lines arrive while the tab shows.
    await waitFor(async () => (await failures()) > seen, 'a new line followed', DEADLINE_MS);

    await page.selectOption('#log-streamer', '晨跑');
    const shown = await lines.allTextContents();
    assert.ok(shown.length > 0 && shown.every((l) => l.includes('晨跑')), shown.join('\n'));
    await page.selectOption('#log-streamer', '');
    await page.selectOption('#log-kind', 'error');
    const errors = await lines.allTextContents();
    assert.ok(errors.length >= seen && errors.every((l) => l.includes('❌') || l.includes('失败')), errors.join('\n'));
    assert.match(await page.textContent('#log-status'), /^app_\d{8}\.log · 显示 \d+ \/ \d+ 行$/);
    await page.click('#btn-stop');
    await context.close();
  });
});
