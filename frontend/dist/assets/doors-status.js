// The settings tab's block on Douyin's doors: for each way the checks read a streamer's
// state, whether it answers (works, only signed, broken since when). Read each time the
// tab is shown and every 15 s while it stays shown; the block is only ever written here.
'use strict';

(() => {
  const REFRESH_MS = 15000;
  const LABELS = {
    web_enter: '直播间接口 web/enter',
    room_page: '直播间页面',
    room_render: '直播间页面（浏览器）',
    profile: '用户资料接口',
    reflow: 'reflow 接口',
    own_room: '抖音号直播间',
    user_render: '用户主页（浏览器）',
  };

  function clock(unixSeconds) {
    const d = new Date(unixSeconds * 1000);
    const two = (n) => String(n).padStart(2, '0');
    const today = new Date();
    const time = two(d.getHours()) + ':' + two(d.getMinutes());
    if (d.toDateString() === today.toDateString()) return time;
    return (d.getMonth() + 1) + '月' + d.getDate() + '日 ' + time;
  }

  function stateText(entry) {
    const since = typeof entry.since === 'number' ? '（自 ' + clock(entry.since) + ' 起）' : '';
    switch (entry.state) {
      case 'works': return '可用' + since;
      case 'signed': return '可用，需签名请求' + since;
      case 'broken': {
        const minutes = Math.max(1, Math.ceil((Number(entry.retryInSeconds) || 0) / 60));
        return '读不通' + since + '，约 ' + minutes + ' 分钟后再试';
      }
      default: return '尚未使用';
    }
  }

  function render(container, states) {
    const title = document.createElement('h2');
    title.className = 'section-title';
    title.textContent = '抖音读取通道';
    const list = document.createElement('div');
    for (const entry of states) {
      const row = document.createElement('p');
      row.className = 'form-help door-row';
      row.dataset.door = String(entry.door);
      row.dataset.state = String(entry.state);
      const name = document.createElement('strong');
      name.textContent = (LABELS[entry.door] || String(entry.door)) + ' (' + String(entry.door) + ')';
      row.append(name, '：' + stateText(entry));
      list.append(row);
    }
    const help = document.createElement('p');
    help.className = 'form-help';
    help.textContent = '检测按顺序使用这些通道；前一个读不通时自动改用下一个。';
    container.replaceChildren(title, list, help);
    container.hidden = false;
  }

  async function refresh(container) {
    try {
      const states = await backend.call('GetDoorStates');
      if (Array.isArray(states)) render(container, states);
    } catch (reason) {
      console.error('读取通道状态失败:', reason);
    }
  }

  function start() {
    const container = document.getElementById('doors-status');
    const page = document.getElementById('page-settings');
    if (!container || !page) return;
    let timer = null;
    const follow = () => {
      const shown = page.classList.contains('active');
      if (shown && timer === null) {
        refresh(container);
        timer = setInterval(() => refresh(container), REFRESH_MS);
      } else if (!shown && timer !== null) {
        clearInterval(timer);
        timer = null;
      }
    };
    new MutationObserver(follow).observe(page, { attributes: true, attributeFilter: ['class'] });
    follow();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
