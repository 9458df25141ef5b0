// The update dialog at start-up, from the version manifest on the fake Douyin.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite, waitFor } = require('./lib/harness');

describe('update dialog', () => {
  const suite = pageSuite();
  const start = (manifest) => suite.open({ manifest });

  test('a manifest with code 105 opens the dialog with its details; 稍后提醒 closes it', async () => {
    const { page, consoleLines, context } = await start('v105');
    await page.locator('#update-modal').waitFor({ state: 'visible' });
    assert.ok(consoleLines.includes('发现新版本: 1.0.5'), consoleLines.join('\n'));
    assert.equal(await page.textContent('#update-version-info'), '发现新版本 v1.0.5（当前版本 v1.0.4）');
    // Line breaks kept, runs of spaces collapsed.
    assert.equal(await page.locator('#update-log').innerText(), '修复录制中断\n新增 多行 日志');
    assert.equal(await page.locator('.update-meta').textContent(), '35.2 MB · 发布日期: 2025-06-01');
    // The list was drawn before the check: the poll runs behind the dialog.
    assert.equal(await page.locator('#streamer-list-container .empty-state').count(), 1);

    await page.click('text=稍后提醒');
    assert.equal(await page.isVisible('#update-modal'), false);
    // Closed once, it does not come back for this version.
    await page.reload();
    await waitFor(() => consoleLines.filter((l) => l === '发现新版本: 1.0.5').length === 2, 'the second check');
    assert.equal(await page.isVisible('#update-modal'), false);
    await context.close();
  });

  test('Esc and a click on the backdrop close the dialog', async () => {
    const { page, context } = await start('v105');
    const modal = page.locator('#update-modal');
    await modal.waitFor({ state: 'visible' });
    await page.keyboard.press('Escape');
    await modal.waitFor({ state: 'hidden' });
    await page.evaluate(() => {
      localStorage.clear();
      app.showUpdateModal(app.updateInfo);
    });
    await modal.waitFor({ state: 'visible' });
    await page.mouse.click(5, 5);  // beside the box
    await modal.waitFor({ state: 'hidden' });
    await context.close();
  });

  test('立即下载 opens the download page in the viewer\'s browser and closes the dialog', async () => {
    const { page, ombrix, context, blocked } = await start('v105');
    await page.locator('#update-modal').waitFor({ state: 'visible' });
    await page.click('#update-modal >> text=立即下载');
    await page.locator('#update-modal').waitFor({ state: 'hidden' });
    await waitFor(() => blocked.includes('https://ombrix.example/download'), 'the download page opening here');
    assert.deepEqual(ombrix.opened(), []);
    await context.close();
  });

  test('a manifest with code 104 shows nothing', async () => {
    const { page, consoleLines, context } = await start('v104');
    await waitFor(() => consoleLines.includes('当前已是最新版本'), 'the update check');
    assert.equal(await page.isVisible('#update-modal'), false);
    await context.close();
  });
});
