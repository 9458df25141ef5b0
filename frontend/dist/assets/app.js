// The page's controller. Every call to the application goes through `backend`, the one
// adapter over the transport (the desktop window's bridge today), so another transport
// can be swapped in without touching the rest of the page.
'use strict';

const backend = {
  call(method, ...args) {
    return window.ombrix.call(method, ...args);
  },
  on(event, handler) {
    return window.ombrix.on(event, handler);
  },
};

const app = {
  streamers: [],

  async init() {
    console.log('App初始化...');
    await this.loadStreamers();
    this.renderStreamerList();
  },

  async loadStreamers() {
    try {
      const list = await backend.call('GetStreamers');
      this.streamers = Array.isArray(list) ? list : [];
    } catch (reason) {
      console.error('加载主播列表失败:', reason);
      this.streamers = [];
    }
  },

  renderStreamerList() {
    const list = document.getElementById('streamer-list');
    const empty = document.getElementById('streamer-empty');
    list.replaceChildren(...this.streamers.map((streamer) => {
      const item = document.createElement('li');
      item.textContent = streamer.name || streamer.url || '';
      return item;
    }));
    empty.hidden = this.streamers.length > 0;
  },
};

window.app = app;
window.addEventListener('DOMContentLoaded', () => {
  app.init();
});
