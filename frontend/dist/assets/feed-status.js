// The follow feed on the list tab: whether Ombrix reads the logged-in account's
// "following, now live" feed, when it last answered, whom of the watched streamers it has
// never shown (follow them to have their go-lives seen at once), and on each streamer's
// card whether the feed covers it. Everything lives in #feed-status and in one badge per
// card; values from the program are inserted as text, never as markup.
'use strict';

const feedStatus = (() => {
  const REFRESH_MS = 10000;
  const QUICKEST_MS = 1000;  // events may come in bursts: one read a second at most
  let last = null;
  let timer = null;
  let pending = false;
  let lastRead = 0;

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  function clock(unixSeconds) {
    const d = new Date(unixSeconds * 1000);
    return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
  }

  function line(className, text) {
    const node = document.createElement('div');
    node.className = className;
    node.textContent = text;
    return node;
  }

  function headline(feed) {
    const covered = Array.isArray(feed.covered) ? feed.covered.length : 0;
    const watched = covered + (Array.isArray(feed.neverShown) ? feed.neverShown.length : 0);
    const answered = feed.lastAnswer > 0 ? '上次应答 ' + clock(feed.lastAnswer) : '尚未应答';
    switch (feed.state) {
      case 'working':
        return ['ok', '📡 关注直播列表：正常 · ' + answered + ' · 覆盖 ' + covered + '/' + watched + ' 位主播'];
      case 'logged_out':
        return ['bad', '⚠️ 抖音登录已失效：关注直播列表不可用，已改用常规检测。请更新 config.ini 的 douyin_cookie · ' + answered];
      case 'failing':
        return ['bad', '⚠️ 关注直播列表读取失败' + (feed.why ? '（' + String(feed.why) + '）' : '') +
          '，已改用常规检测 · ' + answered];
      case 'off':
        return ['off', '关注直播列表：已关闭（[detector] follow_feed_interval = 0）'];
      default:
        return ['off', '关注直播列表：未登录。在 config.ini 的 douyin_cookie 中填入登录后的 cookie，关注的主播开播即可被发现'];
    }
  }

  function render(feed) {
    const box = document.getElementById('feed-status');
    if (!box) return;
    // Said while detection runs: only then is the feed read.
    if (!feed || !feed.running) {
      box.classList.add('hidden');
      box.replaceChildren();
      return;
    }
    const [kind, text] = headline(feed);
    const children = [line('feed-line feed-' + kind, text)];
    const names = feed.names && typeof feed.names === 'object' ? feed.names : {};
    const never = Array.isArray(feed.neverShown) ? feed.neverShown : [];
    if (feed.enabled && never.length > 0) {
      const who = never.map((id) => (Object.prototype.hasOwnProperty.call(names, id) && names[id] ? String(names[id]) : String(id)));
      children.push(line('feed-never', '从未出现在关注列表中（关注后开播可被即时发现）：' + who.join('、')));
    }
    box.replaceChildren(...children);
    box.classList.remove('hidden');
  }

  // Each card says whether the feed covers its streamer, while the feed is in use.
  function badgeCards() {
    const feed = last;
    const covered = new Set(feed && Array.isArray(feed.covered) ? feed.covered.map(String) : []);
    const watched = new Set(feed && Array.isArray(feed.neverShown) ? feed.neverShown.map(String) : []);
    for (const id of covered) watched.add(id);
    for (const card of document.querySelectorAll('.streamer-card[data-id]')) {
      const id = card.dataset.id;
      let badge = card.querySelector('.feed-badge');
      if (!feed || !feed.running || !feed.enabled || !watched.has(id)) {
        if (badge) badge.remove();
        continue;
      }
      const text = covered.has(id) ? '📡 关注列表覆盖：开播即时发现' : '未被关注列表覆盖：按常规检测';
      if (!badge) {
        badge = document.createElement('div');
        (card.querySelector('.streamer-info') || card).append(badge);
      }
      badge.className = 'feed-badge ' + (covered.has(id) ? 'covered' : 'uncovered');
      if (badge.textContent !== text) badge.textContent = text;
    }
  }

  async function refresh() {
    pending = false;
    lastRead = Date.now();
    try {
      last = await backend.call('GetFollowFeed');
    } catch (e) {
      // A program that cannot be reached says nothing new; what was shown stays.
      return;
    }
    render(last);
    badgeCards();
  }

  function soon() {
    if (pending) return;
    pending = true;
    const wait = Math.max(0, lastRead + QUICKEST_MS - Date.now());
    setTimeout(() => { refresh().catch((e) => console.error(e)); }, wait);
  }

  function start() {
    refresh().catch((e) => console.error(e));
    timer = setInterval(() => { refresh().catch((e) => console.error(e)); }, REFRESH_MS);
    backend.on('detector:status', soon);
    backend.on('streamer:status', soon);
    backend.onConnection((up) => { if (up) soon(); });
    // The list is drawn anew at times: the badges are put back on its new cards.
    const list = document.getElementById('streamer-list-container');
    if (list) new MutationObserver(() => badgeCards()).observe(list, { childList: true, subtree: true });
  }

  return { start, refresh, get timer() { return timer; } };
})();

document.addEventListener('DOMContentLoaded', () => feedStatus.start());
