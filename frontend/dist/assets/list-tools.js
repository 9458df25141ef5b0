// The streamer list at 25 and more: a search box, a sort (live and recording first,
// then by name, by the last broadcast or as added), a compact row view, and select-many
// for 删除 and the strategy. The list tab's toolbar; `app` draws the cards it arranges.
'use strict';

const LIST_VIEW_KEY = 'ombrix-list-view';

const listTools = {
  query: '',
  sort: 'live-name',
  compact: false,
  selecting: false,
  selected: new Set(),
  lastLive: {},  // id to milliseconds: when each was last seen live

  init() {
    try {
      const saved = JSON.parse(localStorage.getItem(LIST_VIEW_KEY) || '{}');
      if (['live-name', 'live-last', 'added'].includes(saved.sort)) this.sort = saved.sort;
      this.compact = saved.compact === true;
    } catch (e) {
      // A damaged preference is the default view.
    }
    byId('list-sort').value = this.sort;
    byId('list-compact').checked = this.compact;
    byId('list-search').addEventListener('input', (event) => {
      this.query = event.target.value.trim().toLowerCase();
      app.renderStreamerList();
    });
    byId('list-sort').addEventListener('change', (event) => {
      this.sort = event.target.value;
      this.save();
      if (this.sort === 'live-last') this.loadLastLive();
      app.renderStreamerList();
    });
    byId('list-compact').addEventListener('change', (event) => {
      this.compact = event.target.checked;
      this.save();
      app.renderStreamerList();
    });
    byId('streamer-list-container').addEventListener('change', (event) => {
      const box = event.target;
      if (!(box instanceof HTMLInputElement) || !box.classList.contains('card-select')) return;
      if (box.checked) this.selected.add(box.value);
      else this.selected.delete(box.value);
      this.renderBar();
    });
    if (this.sort === 'live-last') this.loadLastLive();
  },

  save() {
    localStorage.setItem(LIST_VIEW_KEY, JSON.stringify({ sort: this.sort, compact: this.compact }));
  },

  async loadLastLive() {
    try {
      const answer = await backend.call('GetLastLive');
      this.lastLive = answer && typeof answer === 'object' ? answer : {};
      if (this.sort === 'live-last') app.renderStreamerList();
    } catch (reason) {
      console.error('读取上次直播时间失败:', reason);
    }
  },

  name(s) {
    return String(s.name || s.url || s.id);
  },

  // The streamers to show, in the order to show them (`all`: the search aside).
  arrange(streamers, recordings, all = false) {
    const shown = this.query && !all
      ? streamers.filter((s) => (this.name(s) + ' ' + String(s.url || '')).toLowerCase().includes(this.query))
      : streamers.slice();
    if (this.sort === 'added') return shown;
    const rank = (s) => {
      const r = hasEntry(recordings, s.id) ? recordings[s.id] : null;
      if (r && r.status === 'recording') return 0;
      return s.status === 'live' ? 1 : 2;
    };
    const byName = (a, b) => this.name(a).localeCompare(this.name(b), 'zh-CN');
    const byLast = (a, b) => (Number(this.lastLive[b.id]) || 0) - (Number(this.lastLive[a.id]) || 0) || byName(a, b);
    return shown.sort((a, b) => rank(a) - rank(b) || (this.sort === 'live-last' ? byLast(a, b) : byName(a, b)));
  },

  // The card as this view has it: compact, with its box while selecting.
  decorate(card, streamer) {
    card.classList.toggle('compact', this.compact);
    if (!this.selecting) return;
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'card-select';
    box.value = String(streamer.id);
    box.checked = this.selected.has(String(streamer.id));
    box.setAttribute('aria-label', '选择 ' + this.name(streamer));
    card.prepend(box);
  },

  // What shows when the search leaves nothing.
  noMatch() {
    return element('p', 'empty-text list-no-match', '没有名称或链接包含「' + this.query + '」的主播');
  },

  toggleSelecting() {
    this.selecting = !this.selecting;
    this.selected.clear();
    app.renderStreamerList();
    this.renderBar();
  },

  selectAllShown() {
    for (const s of this.arrange(app.streamers, app.recordings)) this.selected.add(String(s.id));
    app.renderStreamerList();
    this.renderBar();
  },

  renderBar() {
    byId('list-select').textContent = this.selecting ? '取消选择' : '选择';
    byId('list-bulk').classList.toggle('hidden', !this.selecting);
    // Streamers gone meanwhile (removed on another page) are not counted.
    const ids = new Set(app.streamers.map((s) => String(s.id)));
    for (const id of this.selected) if (!ids.has(id)) this.selected.delete(id);
    byId('list-selected-count').textContent = '已选 ' + this.selected.size + ' 个';
    for (const button of byId('list-bulk').querySelectorAll('.bulk-action')) button.disabled = this.selected.size === 0;
  },

  // In the order the list shows them.
  chosen() {
    return this.arrange(app.streamers, app.recordings, true).filter((s) => this.selected.has(String(s.id)));
  },

  async removeSelected() {
    const chosen = this.chosen();
    if (chosen.length === 0) return;
    const names = chosen.slice(0, 5).map((s) => '「' + this.name(s) + '」').join('、') + (chosen.length > 5 ? ' 等' : '');
    const recording = chosen.filter((s) => hasEntry(app.recordings, s.id) && app.recordings[s.id].status === 'recording').length;
    if (!confirm('删除 ' + chosen.length + ' 个主播：' + names + '？\n' +
      (recording > 0 ? '其中 ' + recording + ' 个正在录制，录制将立即结束；' : '') + '已录制的文件会保留在保存目录中，不会被删除。')) return;
    await this.each(chosen, (s) => backend.call('RemoveStreamer', s.id), '删除');
  },

  async setSelectedStrategy(strategy) {
    const chosen = this.chosen().filter((s) => s.recordStrategy !== strategy);
    if (strategy === 'manual') {
      const recording = chosen.filter((s) => hasEntry(app.recordings, s.id) && app.recordings[s.id].status === 'recording');
      if (recording.length > 0 && !confirm(recording.length + ' 个主播正在录制。改为手动录制会结束这些录制（已录制的文件保留），之后不再检测它们。')) return;
    }
    await this.each(chosen, (s) => backend.call('SetRecordStrategy', s.id, strategy), strategy === 'auto' ? '设为自动录制' : '设为手动录制');
  },

  // One call per streamer, one after another; one notice for all of them.
  async each(streamers, call, what) {
    let failed = 0;
    let reason = '';
    for (const s of streamers) {
      try {
        await call(s);
      } catch (e) {
        failed++;
        reason = String(e);
      }
    }
    this.selected.clear();
    await app.loadStreamers();
    app.renderStreamerList();
    this.renderBar();
    if (failed > 0) toast.error(what + '：' + failed + ' 个失败：' + reason);
    else toast.success(what + '：' + streamers.length + ' 个主播');
  },
};

window.listTools = listTools;

document.addEventListener('DOMContentLoaded', () => listTools.init());
