// One streamer's own recording settings from the ⚙ of its card: kept with that streamer
// (the others follow the settings tab), shown on its card, still there after a reload,
// and seen by a second page without one.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, streamer, toastText } = require('./lib/harness');

const STREAMERS = [
  streamer('20250101000001', { name: '甲' }),
  streamer('20250101000002', { name: '乙' }),
];
const SETTINGS = (dir) => ({
  detectionInterval: 15, savePath: path.join(dir, 'video'), streamSource: 'flv', recordQuality: '超清',
  recordFormat: 'mp4', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0,
});

describe('a streamer\'s own recording settings', () => {
  const suite = pageSuite();

  const card = (page, name) => page.locator('.streamer-card', { hasText: name });

  test('a format set from the card is kept with that streamer, after a reload and on a second page', async () => {
    const ombrix = await suite.startOmbrix({ streamers: STREAMERS, settings: SETTINGS, chrome: 'missing' });
    const desktop = await suite.openPage(ombrix);
    const phone = await suite.openPage(ombrix, { viewport: { width: 390, height: 844 } });
    for (const { page } of [desktop, phone]) {
      await card(page, '乙').waitFor();
      await page.waitForFunction(() => document.getElementById('connection-banner').classList.contains('hidden'));
    }
    const { page } = desktop;
    assert.equal(await page.locator('.own-settings-note').count(), 0);

    await card(page, '乙').getByTitle('录制设置（仅此主播）').click();
    const dialog = page.locator('#streamer-settings-modal');
    await dialog.waitFor();
    assert.equal(await page.locator('#streamer-settings-title').textContent(), '「乙」的录制设置');
    // The choices name what the streamer follows now, and when a change applies.
    await page.waitForFunction(() => document.getElementById('streamer-format-global').textContent === '使用全局设置（MP4）');
    assert.equal(await page.inputValue('#streamer-format'), '');
    assert.match(await dialog.textContent(), /正在进行的录制保持开始时的设置，新设置从这个主播的下一次录制起生效/);

    // A slice the program would refuse is said in the dialog; nothing is stored.
    await page.selectOption('#streamer-format', 'flv');
    await page.fill('#streamer-slice', '-5');
    await page.click('#streamer-settings-save');
    assert.match(await page.locator('#streamer-settings-error').textContent(), /^切片时长必须是 0 到 2592000 之间的整数/);
    assert.equal(ombrix.dataFile().streamers[1].recordFormat, undefined);

    await page.fill('#streamer-slice', '');
    await page.click('#streamer-settings-save');
    assert.match(await toastText(page, '录制设置已保存'), /下一次录制起生效/);
    assert.equal(await dialog.isVisible(), false);
    await card(page, '乙').locator('.own-settings-note', { hasText: '格式 FLV' }).waitFor();
    assert.equal(await card(page, '甲').locator('.own-settings-note').count(), 0);

    // Stored with that streamer alone, only what was set.
    const stored = ombrix.dataFile();
    assert.equal(stored.streamers[1].recordFormat, 'flv');
    assert.equal('sliceDuration' in stored.streamers[1], false);
    assert.equal('recordQuality' in stored.streamers[1], false);
    assert.equal('recordFormat' in stored.streamers[0], false);
    assert.equal(stored.settings.recordFormat, 'mp4');

    // The other page follows without a reload.
    await card(phone.page, '乙').locator('.own-settings-note', { hasText: '格式 FLV' }).waitFor();
    assert.equal(await card(phone.page, '甲').locator('.own-settings-note').count(), 0);

    // After a reload the card and its dialog show it still.
    await page.reload();
    await card(page, '乙').locator('.own-settings-note', { hasText: '格式 FLV' }).waitFor();
    await card(page, '乙').getByTitle('录制设置（仅此主播）').click();
    await page.waitForFunction(() => document.getElementById('streamer-format').value === 'flv');
    assert.equal(await page.inputValue('#streamer-slice'), '');

    // Back to the global value: the note goes, on both pages.
    await page.selectOption('#streamer-format', '');
    await page.click('#streamer-settings-save');
    await page.locator('.own-settings-note').waitFor({ state: 'detached' });
    await phone.page.locator('.own-settings-note').waitFor({ state: 'detached' });
    assert.equal('recordFormat' in ombrix.dataFile().streamers[1], false);
    await Promise.all([desktop.context.close(), phone.context.close()]);
  });
});
