// The pictures of the user guide (README): the three tabs and the update dialog, taken
// from the real program into docs/. Each picture is taken only once the page shows what
// the guide says it shows.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

const DOCS = path.resolve(__dirname, '../../docs');

const STREAMERS = [
  streamer('20250301090000', { name: '夜读电台', status: 'live' }),
  streamer('20250301090100', { name: '山间厨房', status: 'offline' }),
  streamer('20250301090200', { name: '小林说历史', status: 'undetected' }),
  streamer('20250301090300', { name: '周末乐队', status: 'offline', recordStrategy: 'manual' }),
];

const SETTINGS = {
  detectionInterval: 15, savePath: '/home/user/Videos/Ombrix', streamSource: 'flv', recordQuality: '超清',
  recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: 3600, segmentSize: 0,
};

// Width and height from a PNG's header.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function shoot(page, name) {
  const file = path.join(DOCS, name);
  await page.screenshot({ path: file });
  assert.deepEqual(pngSize(file), page.viewportSize());
}

describe('user guide pictures', () => {
  const suite = pageSuite();
  const start = (options) => suite.open(options);

  before(() => {
    fs.mkdirSync(DOCS, { recursive: true });
  });

  test('the three tabs', async () => {
    const { page, consoleLines, context } = await start({ streamers: STREAMERS, settings: SETTINGS });
    await page.locator('#streamer-list-container .streamer-card').nth(STREAMERS.length - 1).waitFor();
    // The update check has answered, so no dialog can come up over a picture.
    await waitFor(() => consoleLines.includes('当前已是最新版本'), 'the update check');
    assert.equal(await page.locator('#streamer-list-container .streamer-card').count(), STREAMERS.length);
    await shoot(page, 'guide-list.png');

    await page.click('.tab[data-arg="add"]');
    await page.fill('#streamer-urls', 'https://v.douyin.com/iAbCdEf/\nhttps://live.douyin.com/7301234567\n');
    assert.equal(await page.isVisible('#page-add'), true);
    await shoot(page, 'guide-add.png');

    // Tall enough for every field and the save button.
    await page.setViewportSize({ width: 1024, height: 1120 });
    await page.click('.tab[data-arg="settings"]');
    await waitFor(async () => (await page.inputValue('#setting-savePath')) === SETTINGS.savePath, 'the settings');
    assert.equal(await page.locator('text=保存设置').isVisible(), true);
    await shoot(page, 'guide-settings.png');

    // The program's log, as it is written.
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.click('.tab[data-arg="log"]');
    await page.locator('#log-lines .log-line').nth(4).waitFor();
    await shoot(page, 'guide-log.png');
    await context.close();
  });

  test('the update dialog', async () => {
    const { page, context } = await start({ manifest: 'v105', streamers: STREAMERS.slice(0, 2) });
    await page.locator('#update-modal').waitFor({ state: 'visible' });
    await waitFor(async () => (await page.textContent('#update-version-info')).includes('1.0.5'), 'the dialog text');
    await page.locator('#streamer-list-container .streamer-card').nth(1).waitFor();
    await shoot(page, 'guide-update.png');
    await context.close();
  });
});
