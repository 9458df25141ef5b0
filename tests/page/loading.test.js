// Loading is not emptiness: a slow answer shows that the page is loading, a failed one
// says so with a retry, and Start is offered only once the program said whether
// detection runs.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite, streamer } = require('./lib/harness');

describe('loading', () => {
  const suite = pageSuite();

  test('on a slow network the list and the panel say they are loading, never empty or stopped', async () => {
    const ombrix = await suite.startOmbrix({ streamers: [streamer('20250101000001', { name: '夜读' })] });
    const { page, context } = await suite.openPage(ombrix);
    // Every request from now on takes two seconds through DevTools' network emulation.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 2000, downloadThroughput: -1, uploadThroughput: -1 });
    const seen = new Set();
    await page.reload({ waitUntil: 'domcontentloaded' });
    // Sampled until the card shows: the empty view and an enabled Start never appear. One
    // read takes the sample and looks for the card, so that no sample of the loaded page
    // (Start rightly enabled then) is taken for one of the loading page.
    for (;;) {
      const sample = await page.evaluate(() => ({
        loaded: document.querySelector('.streamer-card') !== null,
        text: [
          document.querySelector('#streamer-list-container')?.textContent ?? '',
          document.getElementById('btn-detect')?.disabled ?? null,
          document.getElementById('status-text')?.textContent ?? '',
        ].join('|'),
      }));
      if (sample.loaded) break;
      seen.add(sample.text);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(seen.has('正在加载主播列表…|true|正在读取检测状态…'), [...seen].join('\n'));
    for (const sample of seen) {
      assert.doesNotMatch(sample, /暂无主播信息|\|false\||未启动/, sample);
    }
    await page.waitForFunction(() => !document.getElementById('btn-detect').disabled);
    assert.equal(await page.textContent('#status-text'), '未启动');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await context.close();
  });

  test('a list that cannot be read says so with a retry; the settings form too, and cannot be saved', async () => {
    const ombrix = await suite.startOmbrix({ streamers: [streamer('20250101000001', { name: '夜读' })] });
    const { page, context } = await suite.openPage(ombrix);
    await page.locator('.streamer-card').waitFor();
    // The next reads of the list and the settings fail on their way.
    let failing = true;
    // A rejection as the program sends it, so that the page still hears the program.
    await page.route(/\/api\/(GetStreamers|GetSettings)$/, (route) => (failing
      ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: '数据文件无法读取' }) })
      : route.continue()));
    await page.reload();
    const failed = page.locator('#streamer-list-container .load-failed');
    await failed.waitFor();
    assert.equal(await failed.textContent(), '读取主播列表失败：数据文件无法读取重试');
    assert.equal(await page.locator('.empty-state:not(.load-failed)').count(), 0);

    await page.locator('.tab', { hasText: '设置' }).click();
    await page.locator('#page-settings[data-state=failed]').waitFor({ state: 'attached' });
    assert.equal(await page.textContent('#settings-load-note'), '读取设置失败：数据文件无法读取');
    assert.equal(await page.isDisabled('#btn-save-settings'), true);

    failing = false;
    await page.click('#settings-retry');
    await page.locator('#page-settings[data-state=loaded]').waitFor({ state: 'attached' });
    assert.equal(await page.isEnabled('#btn-save-settings'), true);
    assert.equal(await page.isVisible('#settings-load-note'), false);
    await page.locator('.tab', { hasText: '主播列表' }).click();
    await failed.getByRole('button', { name: '重试' }).click();
    await page.locator('.streamer-card').waitFor();
    assert.equal(await page.textContent('.streamer-card .streamer-name'), '夜读');
    await context.close();
  });
});
