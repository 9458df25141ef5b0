// The add page: its line filter, the progress caption, the summary, against the real
// program adding from the fake Douyin.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite } = require('./lib/harness');

const DEAD_LINK_REFUSAL = [
  '添加失败：短链接已失效',
  '',
  '原因：',
  '• 链接类型：短链接 (https://v.douyin.com/dead1/)',
  '• 解析到的直播间：https://live.douyin.com/7300000009',
  '• 房间号：7300000009',
  '• 检测结果：无法获取主播昵称（可能主播已下播或链接已失效）',
  '',
  '解决方法：',
  '1. 如果要添加该主播，请在主播开播时重新获取分享链接',
  '2. 或者使用主播的用户主页链接（格式：www.douyin.com/user/xxx）',
  '3. 用户主页链接可以长期使用，不受开播状态影响',
].join('\n');

describe('add page', () => {
  const suite = pageSuite();
  let ombrix;

  before(async () => {
    // No browser for the program: the dead share link is refused without a probe.
    ombrix = await suite.startOmbrix({ chrome: 'missing' });
  });

  async function addPage() {
    const opened = await suite.openPage(ombrix);
    const adds = [];
    opened.page.on('request', (request) => {
      if (request.url().endsWith('/api/AddStreamer')) adds.push(request.postDataJSON());
    });
    await opened.page.locator('.tab', { hasText: '添加主播' }).click();
    return { ...opened, adds };
  }

  test('a blank field asks for links and sends nothing', async () => {
    const { page, dialogs, adds, context } = await addPage();
    await page.fill('#streamer-urls', '   \n  \t ');
    const [box] = await Promise.all([dialogs.next(), page.click('#btn-add')]);
    assert.deepEqual(box, { type: 'alert', message: '请输入主播链接' });
    assert.deepEqual(adds, []);
    assert.equal(await page.evaluate(() => app.currentTab), 'add');
    assert.equal(await page.inputValue('#streamer-urls'), '   \n  \t ');
    await context.close();
  });

  test('lines naming none of the hosts send nothing, yet report 0 and show the list', async () => {
    const { page, dialogs, adds, context } = await addPage();
    await page.fill('#streamer-urls', 'https://www.kuaishou.com/profile/3xabc\nhttps://webcast.amemv.com/douyin/webcast/reflow/1\n你好');
    const [box] = await Promise.all([dialogs.next(), page.click('#btn-add')]);
    assert.equal(box.message, '成功添加 0 个主播');
    assert.deepEqual(adds, []);
    assert.equal(await page.inputValue('#streamer-urls'), '');
    assert.equal(await page.evaluate(() => app.currentTab), 'list');
    assert.equal(await page.isVisible('#page-list'), true);
    await context.close();
  });

  test('three kept lines, the second refused: progress, summary and the new cards', async () => {
    const { page, dialogs, adds, context } = await addPage();
    const text = [
      'https://live.douyin.com/7300000001',
      'https://www.kuaishou.com/profile/3xabc',
      '复制打开抖音 https://v.douyin.com/dead1/ 看看\r',
      '   https://live.douyin.com/7300000002  ',
    ].join('\n');
    await page.fill('#streamer-urls', text);
    // Every caption the button shows, with its state at that moment.
    await page.evaluate(() => {
      const button = document.getElementById('btn-add');
      window.captions = [];
      new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) {
            window.captions.push({ text: node.data, disabled: button.disabled, opacity: button.style.opacity,
              cursor: button.style.cursor });
          }
        }
      }).observe(button, { childList: true });
    });

    const [box] = await Promise.all([dialogs.next(), page.click('#btn-add')]);

    assert.equal(box.message, ['添加完成！', '', '成功: 2 个', '失败: 1 个', '', '失败详情:', '链接 2: ' + DEAD_LINK_REFUSAL].join('\n'));
    assert.deepEqual(adds, [
      ['https://live.douyin.com/7300000001'],
      ['复制打开抖音 https://v.douyin.com/dead1/ 看看'],
      ['https://live.douyin.com/7300000002'],
    ]);
    const captions = await page.evaluate(() => window.captions);
    assert.deepEqual(captions.map((c) => c.text), [
      '🔄 解析中，请稍候...', '🔄 解析中 (1/3)...', '🔄 解析中 (2/3)...', '🔄 解析中 (3/3)...', '添加到主播列表',
    ]);
    for (const c of captions.slice(0, 4)) assert.deepEqual([c.disabled, c.opacity, c.cursor], [true, '0.6', 'not-allowed']);
    assert.equal(await page.isEnabled('#btn-add'), true);
    assert.equal(await page.locator('#btn-add').evaluate((b) => [getComputedStyle(b).opacity, getComputedStyle(b).cursor].join()), '1,pointer');

    assert.equal(await page.inputValue('#streamer-urls'), '');
    assert.equal(await page.evaluate(() => app.currentTab), 'list');
    const names = await page.locator('.streamer-card .streamer-name').allTextContents();
    assert.deepEqual(names, ['夜读', '晨跑']);
    assert.deepEqual(ombrix.dataFile().streamers.map((s) => s.url),
      ['https://live.douyin.com/7300000001', 'https://live.douyin.com/7300000002']);
    await context.close();
  });

  test('a name holding markup is added and shown as text', async () => {
    const { page, dialogs, context } = await addPage();
    await page.fill('#streamer-urls', 'https://live.douyin.com/7300000003');
    const [box] = await Promise.all([dialogs.next(), page.click('#btn-add')]);
    assert.equal(box.message, '成功添加 1 个主播');
    const last = page.locator('.streamer-card .streamer-name').last();
    assert.equal(await last.textContent(), '<img src=x onerror=window.pwned=1><b>粗体</b>');
    assert.equal(await page.locator('#streamer-list-container img, #streamer-list-container b').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await context.close();
  });
});
