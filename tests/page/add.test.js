// The add page: its line filter, the progress caption, the report of every line, against
// the real program adding from the fake Douyin.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite, toastText } = require('./lib/harness');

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
    const opened = await suite.openPage(ombrix, { inAddedOrder: true });
    const adds = [];
    opened.page.on('request', (request) => {
      if (request.url().endsWith('/api/AddStreamer')) adds.push(request.postDataJSON());
    });
    await opened.page.locator('.tab', { hasText: '添加主播' }).click();
    return { ...opened, adds };
  }

  // The report shown beneath the button once every line is done.
  async function addAndReport(page) {
    await page.click('#btn-add');
    await page.waitForFunction(() => !document.getElementById('btn-add').disabled &&
      document.getElementById('add-report').textContent.startsWith('添加完成'));
    return page.textContent('#add-report');
  }

  test('a blank field asks for links and sends nothing', async () => {
    const { page, adds, context } = await addPage();
    await page.fill('#streamer-urls', '   \n  \t ');
    await page.click('#btn-add');
    assert.equal(await page.textContent('#add-report'), '请输入主播链接');
    assert.deepEqual(adds, []);
    assert.equal(await page.evaluate(() => app.currentTab), 'add');
    assert.equal(await page.inputValue('#streamer-urls'), '   \n  \t ');
    await context.close();
  });

  test('lines that are no Douyin link are reported; only one an edit could mend stays; nothing is sent', async () => {
    const { page, adds, context } = await addPage();
    await page.fill('#streamer-urls', 'https://www.kuaishou.com/profile/3xabc\nhttps://webcast.amemv.com/douyin/webcast/reflow/1\n你好');
    const box = { message: await addAndReport(page) };
    assert.equal(box.message, [
      '添加完成：成功 0 个，失败 1 个，跳过 2 行',
      '',
      '⏭ 暂不支持快手：Ombrix 目前只支持抖音',
      '⏭ 已跳过：这一行没有链接',
      '',
      '以下 1 行留在输入框中，修改后可以再次添加：',
      '第 1 行 ❌ 不是抖音的主播链接：Ombrix 目前只支持抖音',
    ].join('\n'));
    assert.deepEqual(adds, []);
    assert.equal(await page.inputValue('#streamer-urls'), 'https://webcast.amemv.com/douyin/webcast/reflow/1');
    assert.equal(await page.evaluate(() => app.currentTab), 'add');
    assert.match(await page.textContent('#page-add .form-help'), /^目前只支持抖音/);
    await context.close();
  });

  test('four lines, the third refused: progress, the report of every line and the new cards', async () => {
    const { page, adds, context } = await addPage();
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

    const box = { message: await addAndReport(page) };

    assert.equal(box.message, [
      '添加完成：成功 2 个，失败 1 个，跳过 1 行',
      '',
      '✅ 已添加：夜读',
      '✅ 已添加：晨跑',
      '⏭ 暂不支持快手：Ombrix 目前只支持抖音',
      '',
      '以下 1 行留在输入框中，修改后可以再次添加：',
      '第 1 行 ❌ ' + DEAD_LINK_REFUSAL,
    ].join('\n'));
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

    assert.equal(await page.inputValue('#streamer-urls'), '复制打开抖音 https://v.douyin.com/dead1/ 看看');
    assert.equal(await page.evaluate(() => app.currentTab), 'add');
    const names = await page.locator('.streamer-card .streamer-name').allTextContents();
    assert.deepEqual(names, ['夜读', '晨跑']);
    assert.deepEqual(ombrix.dataFile().streamers.map((s) => s.url),
      ['https://live.douyin.com/7300000001', 'https://live.douyin.com/7300000002']);
    await context.close();
  });

  test('duplicates are skipped; links without an id and a short link that answers 404 stay, numbered as they stand', async () => {
    const { page, adds, context } = await addPage();
    const before = ombrix.dataFile().streamers;
    const text = [
      'https://live.douyin.com/7300000001',
      'https://live.douyin.com/7300000001?from=share',
      '【夜读】正在直播，来和我一起看 https://live.douyin.com/7300000001 复制链接',
      'https://live.douyin.com/abc',
      'https://www.douyin.com/user/',
      'https://v.douyin.com/gone404/',
    ].join('\n');
    await page.fill('#streamer-urls', text);
    const box = { message: await addAndReport(page) };
    const dup = '⏭ 该主播已在列表中（夜读，https://live.douyin.com/7300000001）';
    assert.equal(box.message, [
      '添加完成：成功 0 个，失败 3 个，跳过 3 行',
      '',
      dup,
      dup,
      dup,
      '',
      '以下 3 行留在输入框中，修改后可以再次添加：',
      '第 1 行 ❌ 添加失败：直播间链接中没有有效的房间号（https://live.douyin.com/abc），直播间链接的格式是 https://live.douyin.com/ 加一串数字',
      '第 2 行 ❌ 添加失败：主页链接中没有有效的用户 ID（https://www.douyin.com/user/），主页链接的格式是 https://www.douyin.com/user/ 加用户 ID',
      '第 3 行 ❌ 添加失败：短链接已失效（HTTP 404）：https://v.douyin.com/gone404/',
      '请在抖音 App 里重新复制分享链接，或者使用主播的主页链接（www.douyin.com/user/...）',
    ].join('\n'));
    assert.equal(adds.length, 6);
    // The box holds exactly the three lines the report numbers 1 to 3.
    assert.equal(await page.inputValue('#streamer-urls'), text.split('\n').slice(3).join('\n'));
    assert.deepEqual(ombrix.dataFile().streamers, before);
    await context.close();
  });

  test('a link without https:// is added, the same line twice once; a name holding markup is shown as text', async () => {
    const { page, adds, context } = await addPage();
    await page.fill('#streamer-urls', 'live.douyin.com/7300000003\nlive.douyin.com/7300000003');
    const box = { message: await addAndReport(page) };
    assert.deepEqual(adds, [['https://live.douyin.com/7300000003']]);
    assert.equal(box.message, '添加完成：成功 1 个，失败 0 个，跳过 1 行\n\n✅ 已添加：<img src=x onerror=window.pwned=1><b>粗体</b>\n' +
      '⏭ 与上面的一行相同，已跳过');
    assert.equal(await page.evaluate(() => app.currentTab), 'list');
    assert.equal(await toastText(page, '添加完成'), '添加完成：成功 1 个，失败 0 个，跳过 1 行');
    assert.equal(await page.inputValue('#streamer-urls'), '');
    const last = page.locator('.streamer-card .streamer-name').last();
    assert.equal(await last.textContent(), '<img src=x onerror=window.pwned=1><b>粗体</b>');
    assert.equal(await page.locator('#streamer-list-container img, #streamer-list-container b').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await context.close();
  });
});
