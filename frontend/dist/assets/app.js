// The page's controller `app`. Every call to the application goes through `backend`
// (assets/backend.js). Values from the application are always inserted as text, never
// as markup.
'use strict';

// Google's Chrome download page.
const CHROME_DOWNLOAD_PAGE = 'https://www.google.com/chrome/index.html';
// Lines of the add page are kept when they name one of these: the short-link, live-room
// and main-site hosts, and the share host's domain with or without a sub-domain.
const LINK_HOSTS = ['v.douyin.com', 'live.douyin.com', 'www.douyin.com', 'iesdouyin.com'];
const POLL_INTERVAL_MS = 2000;
const DOT = ' · ';

// A new element with a class and a text.
function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function byId(id) {
  return document.getElementById(id);
}

function hasEntry(map, key) {
  return map !== null && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key);
}

const app = {
  currentTab: 'list',
  streamers: [],
  recordings: {},
  recordingUpdateTimer: null,

  async init() {
    console.log('App初始化...');
    await this.loadStreamers();
    this.renderStreamerList();
    this.startRecordingUpdate();
    await this.checkForUpdates();
  },

  // ---- Frame ----

  switchTab(tab) {
    this.currentTab = tab;
    const tabs = document.querySelectorAll('.tab');
    tabs.forEach((t) => t.classList.remove('active'));
    document.querySelectorAll('.page').forEach((p) => p.classList.remove('active'));
    const index = tab === 'list' ? 0 : tab === 'add' ? 1 : 2;
    tabs[index].classList.add('active');
    const page = byId('page-' + tab);
    if (page) page.classList.add('active');
    if (tab === 'settings') this.loadSettings();
  },

  showSettings() {
    this.switchTab('settings');
  },

  // ---- Streamer list ----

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
    const container = byId('streamer-list-container');
    if (this.streamers.length === 0) {
      const empty = element('div', 'empty-state');
      empty.append(element('div', 'empty-icon', '📝'), element('p', 'empty-text', '暂无主播信息，点击添加'));
      const add = element('button', 'primary-button', '添加主播');
      add.type = 'button';
      add.dataset.action = 'switchTab';
      add.dataset.arg = 'add';
      empty.append(add);
      container.replaceChildren(empty);
      return;
    }
    container.replaceChildren(...this.streamers.map((s) => this.renderCard(s)));
  },

  renderCard(streamer) {
    const name = streamer.name ? String(streamer.name) : '';
    const card = element('div', 'streamer-card');
    card.dataset.id = String(streamer.id);

    const avatar = element('div', 'avatar', name ? Array.from(name)[0] : '主');

    const info = element('div', 'streamer-info');
    info.append(element('div', 'streamer-name', name || String(streamer.url || '')));

    const status = element('div', 'streamer-status');
    const platform = streamer.platform === 'douyin' ? '抖音' : String(streamer.platform ?? '');
    const live = streamer.status === 'undetected' ? '尚未检测' : streamer.status === 'live' ? '🔴 直播中' : '离线';
    const auto = streamer.recordStrategy === 'auto';
    status.append(platform + DOT + live + DOT + (auto ? '自动录制' : '手动录制'));
    if (auto && (streamer.status === 'offline' || streamer.status === 'undetected')) {
      status.append(element('span', 'waiting-note', '（等待开播自动录制）'));
    }
    info.append(status);

    const mode = streamer.recordMode === 'video' ? '视频' : streamer.recordMode === 'audio' ? '音频' : 'VR';
    info.append(element('div', 'streamer-mode', '录制模式: ' + mode));

    const recording = hasEntry(this.recordings, streamer.id) ? this.recordings[streamer.id] : null;
    if (recording && recording.status === 'recording') {
      info.append(element('div', 'recording-badge',
        '⏺ 录制中' + DOT + this.formatDuration(recording.duration) + DOT + this.formatFileSize(recording.fileSize)));
    }

    const actions = element('div', 'streamer-actions');
    actions.append(
      this.actionButton('📁', '打开录制目录', 'openDirectory', streamer.id, ''),
      this.actionButton('🌐', '访问主页', 'openStreamerPage', streamer.id, ''),
      this.actionButton('删除', '删除主播', 'removeStreamer', streamer.id, 'danger'));

    card.append(avatar, info, actions);
    return card;
  },

  actionButton(caption, tooltip, action, id, extraClass) {
    const button = element('button', 'action-button' + (extraClass ? ' ' + extraClass : ''), caption);
    button.type = 'button';
    button.title = tooltip;
    button.dataset.action = action;
    button.dataset.arg = String(id);
    return button;
  },

  startRecordingUpdate() {
    this.updateRecordings();
    if (this.recordingUpdateTimer) clearInterval(this.recordingUpdateTimer);
    this.recordingUpdateTimer = setInterval(() => this.updateRecordings(), POLL_INTERVAL_MS);
  },

  async updateRecordings() {
    try {
      const answer = await backend.call('GetAllRecordings');
      this.recordings = answer !== null && typeof answer === 'object' ? answer : {};
      if (this.currentTab === 'list') this.renderStreamerList();
    } catch (reason) {
      console.error('获取录制信息失败:', reason);
    }
  },

  formatDuration(seconds) {
    if (!seconds) return '00:00:00';
    const hours = Math.floor(seconds / 3600);
    const minutes = Math.floor((seconds % 3600) / 60);
    const secs = Math.floor(seconds % 60);
    return [hours, minutes, secs].map((n) => String(n).padStart(2, '0')).join(':');
  },

  formatFileSize(bytes) {
    if (!bytes) return '0 MB';
    const mb = bytes / (1024 * 1024);
    if (mb >= 1024) return (mb / 1024).toFixed(2) + ' GB';
    return mb.toFixed(2) + ' MB';
  },

  // ---- Card actions ----

  async openDirectory(id) {
    try {
      await backend.call('OpenDirectory', id);
    } catch (reason) {
      console.error('打开目录失败:', reason);
      alert('打开目录失败');
    }
  },

  async openStreamerPage(id) {
    try {
      await backend.call('OpenStreamerPage', id);
    } catch (reason) {
      console.error('打开主页失败:', reason);
      alert('打开主页失败');
    }
  },

  async removeStreamer(id) {
    if (!confirm('确认删除此主播？')) return;
    try {
      await backend.call('RemoveStreamer', id);
      await this.loadStreamers();
      this.renderStreamerList();
    } catch (reason) {
      console.error('删除主播失败:', reason);
      // The list was not changed (it could not be saved): say why.
      alert('删除主播失败: ' + reason);
    }
  },

  // ---- Detection ----

  setDetectionRunning(running, text) {
    byId('btn-detect').disabled = running;
    byId('btn-stop').disabled = !running;
    const dot = byId('status-indicator');
    dot.classList.toggle('active', running);
    dot.classList.toggle('inactive', !running);
    byId('status-text').textContent = text;
  },

  async startDetection() {
    try {
      const chrome = await backend.call('CheckChromeInstalled');
      if (!(chrome && chrome.installed)) {
        this.showChromeModal();
        return;
      }
      await backend.call('StartDetection');
      this.setDetectionRunning(true, '检测中...');
    } catch (reason) {
      console.error('启动检测失败:', reason);
      alert('启动检测失败: ' + reason);
    }
  },

  async stopDetection() {
    try {
      await backend.call('StopDetection');
      this.setDetectionRunning(false, '已停止');
    } catch (reason) {
      console.error('停止检测失败:', reason);
    }
  },

  showChromeModal() {
    byId('chrome-modal').classList.remove('hidden');
  },

  hideChromeModal() {
    byId('chrome-modal').classList.add('hidden');
  },

  async recheckChromeAndStart() {
    console.log('重新检查Chrome浏览器...');
    try {
      const chrome = await backend.call('CheckChromeInstalled');
      if (!(chrome && chrome.installed)) {
        alert('⚠️ 仍未检测到Chrome浏览器\n\n请确认Chrome已完成安装。\n如果刚刚安装完成，可能需要稍等片刻后再试。');
        return;
      }
      console.log('✅ 检测到Chrome浏览器，准备启动录制...');
      this.hideChromeModal();
      await backend.call('StartDetection');
      this.setDetectionRunning(true, '检测中...');
      console.log('✅ 录制检测已启动');
    } catch (reason) {
      console.error('重新检查Chrome并启动失败:', reason);
      alert('启动失败: ' + reason);
    }
  },

  openChromeDownload() {
    window.open(CHROME_DOWNLOAD_PAGE, '_blank', 'noopener');
  },

  // ---- Events ----

  onStreamerStatus(payload) {
    if (!payload) return;
    const streamer = this.streamers.find((s) => s.id === payload.id);
    if (!streamer) return;
    streamer.status = payload.status;
    this.renderStreamerList();
  },

  onDetectorStatus(payload) {
    if (!payload) return;
    let text = '监测' + payload.monitoring + '个直播间' + DOT + '录制' + payload.recording + '个';
    // The request budget's word: a pause after Douyin refused reads, or the real pace.
    if (payload.notice) text += DOT + payload.notice;
    byId('status-text').textContent = text;
  },

  // ---- Add page ----

  async addStreamers() {
    const field = byId('streamer-urls');
    const text = field.value.trim();
    if (!text) {
      alert('请输入主播链接');
      return;
    }
    const lines = text.split('\n').filter((line) => {
      const trimmed = line.trim();
      return trimmed !== '' && LINK_HOSTS.some((host) => trimmed.includes(host));
    });

    const button = byId('btn-add');
    const caption = button.textContent;
    button.disabled = true;
    button.textContent = '🔄 解析中，请稍候...';
    button.style.opacity = '0.6';
    button.style.cursor = 'not-allowed';
    try {
      let succeeded = 0;
      let failed = 0;
      const details = [];
      for (let i = 0; i < lines.length; i++) {
        button.textContent = '🔄 解析中 (' + (i + 1) + '/' + lines.length + ')...';
        try {
          await backend.call('AddStreamer', lines[i].trim());
          succeeded++;
        } catch (reason) {
          console.error('添加主播失败:', reason);
          failed++;
          details.push('链接 ' + (i + 1) + ': ' + reason);
        }
      }
      field.value = '';
      await this.loadStreamers();
      this.renderStreamerList();
      this.switchTab('list');
      if (failed > 0) {
        alert(['添加完成！', '', '成功: ' + succeeded + ' 个', '失败: ' + failed + ' 个', '', '失败详情:',
          details.join('\n\n')].join('\n'));
      } else {
        alert('成功添加 ' + succeeded + ' 个主播');
      }
    } catch (e) {
      console.error('添加主播失败:', e);
    } finally {
      button.disabled = false;
      button.textContent = caption;
      button.style.opacity = '1';
      button.style.cursor = '';
    }
  },

  // ---- Settings page ----

  async loadSettings() {
    try {
      const s = (await backend.call('GetSettings')) || {};
      byId('setting-savePath').value = s.savePath || '';
      byId('setting-detectionInterval').value = s.detectionInterval || 15;
      byId('setting-recordQuality').value = s.recordQuality || '超清';
      byId('setting-recordFormat').value = s.recordFormat || 'ts';
      // A stored 0 (no slicing) shows as 0; only an absent value takes 3600.
      byId('setting-sliceDuration').value = s.sliceDuration ?? 3600;
      byId('setting-limitDuration').value = s.limitDuration ?? 0;
      byId('setting-autoStart').checked = s.autoStart === true;
    } catch (reason) {
      console.error('加载设置失败:', reason);
    }
  },

  async saveSettings() {
    // An empty number field reads as NaN, which travels as null and is stored as 0.
    const settings = {
      savePath: byId('setting-savePath').value,
      detectionInterval: parseInt(byId('setting-detectionInterval').value, 10),
      recordQuality: byId('setting-recordQuality').value,
      recordFormat: byId('setting-recordFormat').value,
      sliceDuration: parseInt(byId('setting-sliceDuration').value, 10),
      limitDuration: parseInt(byId('setting-limitDuration').value, 10),
      streamSource: 'flv',
      limitSize: 0,
      segmentSize: 0,
      autoStart: byId('setting-autoStart').checked,
    };
    try {
      await backend.call('UpdateSettings', settings);
      alert('设置保存成功！');
    } catch (reason) {
      console.error('保存设置失败:', reason);
      alert('保存设置失败');
    }
  },

  async selectDirectory() {
    console.log('开始选择文件夹...');
    try {
      const path = await backend.call('SelectDirectory');
      console.log('选择的路径:', path);
      if (path) {
        byId('setting-savePath').value = path;
        console.log('路径已设置');
      } else {
        console.log('用户取消了选择');
      }
    } catch (reason) {
      console.error('选择文件夹失败:', reason);
      alert('选择文件夹失败: ' + reason);
    }
  },

  // ---- Update dialog ----

  async checkForUpdates() {
    console.log('检查软件更新...');
    try {
      const info = await backend.call('CheckForUpdates');
      if (info && info.has_update) {
        console.log('发现新版本:', info.latest_version);
        this.showUpdateModal(info);
      } else {
        console.log('当前已是最新版本');
      }
    } catch (reason) {
      console.error('检查更新失败:', reason);
    }
  },

  showUpdateModal(info) {
    const text = (value) => (value === undefined || value === null ? '' : String(value));
    byId('update-version-info').textContent =
      '发现新版本 v' + text(info.latest_version) + '（当前版本 v' + text(info.current_version) + '）';
    byId('update-log').textContent = text(info.update_log) || '性能优化和bug修复';
    byId('update-file-size').textContent = text(info.file_size);
    byId('update-release-date').textContent = '发布日期: ' + text(info.release_date);
    byId('update-modal').classList.remove('hidden');
  },

  hideUpdateModal() {
    byId('update-modal').classList.add('hidden');
  },

  async openDownloadPage() {
    try {
      await backend.call('OpenDownloadPage');
      this.hideUpdateModal();
    } catch (reason) {
      console.error('打开下载页面失败:', reason);
      alert('打开下载页面失败');
    }
  },
};

window.app = app;

// The markup names the operation of `app` a control runs (data-action) and its argument
// (data-arg); one listener dispatches every click, so no script sits in the markup.
document.addEventListener('click', (event) => {
  const control = event.target instanceof Element ? event.target.closest('[data-action]') : null;
  if (!control || control.disabled) return;
  const operation = app[control.dataset.action];
  if (typeof operation !== 'function') return;
  const result = 'arg' in control.dataset ? operation.call(app, control.dataset.arg) : operation.call(app);
  if (result && typeof result.catch === 'function') result.catch((e) => console.error(e));
});

document.addEventListener('DOMContentLoaded', () => {
  app.init();
  backend.on('streamer:status', (payload) => app.onStreamerStatus(payload));
  backend.on('detector:status', (payload) => app.onDetectorStatus(payload));
});
