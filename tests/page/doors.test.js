// Douyin's doors on the page: the settings tab's block tells how each door answers, and
// the status line says when the checks run on a fallback door.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

// A monitor pass, the spread of the first checks over the interval and a status report:
// some seconds. Only a safety net.
const CHECK_DEADLINE_MS = 120000;

const SETTINGS = (dir) => ({ detectionInterval: 5, savePath: path.join(dir, 'videos'), recordQuality: '超清',
  recordFormat: 'ts', limitDuration: 0, sliceDuration: 0 });

function doorRows(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#doors-status .door-row'))
    .map((row) => ({ door: row.dataset.door, state: row.dataset.state, text: row.textContent })));
}

describe('doors', () => {
  const suite = pageSuite({ fakeArgs: ['--refuse-web-enter'] });

  test('with web/enter refused the status line names the room page and the settings tab shows web/enter broken',
    async () => {
      const { page, context, consoleLines } = await suite.open({
        streamers: [streamer('20250101000002', { name: '晨跑', url: 'https://live.douyin.com/7300000002' })],
        settings: SETTINGS,
      });
      await page.locator('#streamer-list-container > *').first().waitFor();
      await page.click('text=⚙️ 设置');
      // Before any check every door is untried.
      await waitFor(async () => (await doorRows(page)).length === 7, 'the door block');
      assert.ok((await doorRows(page)).every((row) => row.state === 'untried'));
      assert.equal(await page.isVisible('#doors-status'), true);

      await page.click('#btn-detect');
      await waitFor(async () => (await page.textContent('#status-text')).includes('检测走备用通道：room_page'),
        'the fallback on the status line', CHECK_DEADLINE_MS);
      assert.match(await page.textContent('#status-text'), /^监测1个直播间 · 录制0个 · .*检测走备用通道：room_page$/);

      // The block is read again when the tab is shown again.
      await page.click('.tab[data-arg="list"]');
      await page.click('text=⚙️ 设置');
      await waitFor(async () => (await doorRows(page)).find((row) => row.door === 'web_enter')?.state === 'broken',
        'web/enter shown broken');
      const webEnter = (await doorRows(page)).find((row) => row.door === 'web_enter');
      assert.match(webEnter.text, /^直播间接口 web\/enter \(web_enter\)：读不通（自 (\d\d:\d\d|\d+月\d+日 \d\d:\d\d) 起），约 \d+ 分钟后再试$/);
      assert.deepEqual(consoleLines.filter((line) => line.includes('读取通道状态失败')), []);
      await context.close();
    });
});
