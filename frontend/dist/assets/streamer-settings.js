// One streamer's own recording settings (录制质量, 录制格式, 切片时长), from the ⚙ of its
// card; what it leaves unset follows the settings tab. The program checks the values again
// (UpdateStreamerSettings); its answer counts.
'use strict';

const streamerSettings = {
  // The streamer whose dialog is open, or null.
  openId: null,

  // The card's line when the streamer has settings of its own: what differs from the tab.
  note(streamer) {
    const parts = [];
    if (typeof streamer.recordQuality === 'string') parts.push('质量 ' + streamer.recordQuality);
    if (typeof streamer.recordFormat === 'string') parts.push('格式 ' + streamer.recordFormat.toUpperCase());
    if (Number.isInteger(streamer.sliceDuration)) {
      parts.push(streamer.sliceDuration === 0 ? '不切片' : '切片 ' + streamer.sliceDuration + ' 秒');
    }
    if (parts.length === 0) return null;
    const line = element('div', 'own-settings-note', '⚙ 单独设置：' + parts.join(DOT));
    line.title = '这个主播的录制使用自己的设置；其余项目使用「设置」页的全局设置';
    return line;
  },

  // The card's ⚙ button.
  button(streamer) {
    const button = app.actionButton('⚙', '录制设置（仅此主播）', 'open', streamer.id, 'own-settings');
    button.dataset.owner = 'streamerSettings';
    return button;
  },

  async open(id) {
    const streamer = app.streamers.find((s) => s.id === id);
    if (!streamer) return;
    this.openId = id;
    byId('streamer-settings-title').textContent = '「' + String(streamer.name || streamer.url || id) + '」的录制设置';
    this.showError('');
    byId('streamer-settings-save').disabled = true;
    byId('streamer-settings-modal').classList.remove('hidden');
    // The options name the global values this streamer would otherwise follow.
    let global = {};
    try {
      global = (await backend.call('GetSettings')) || {};
    } catch (reason) {
      console.error('加载设置失败:', reason);
    }
    if (this.openId !== id) return;
    const named = (value) => (value === undefined || value === null || value === '' ? '' : '（' + value + '）');
    byId('streamer-quality-global').textContent = '使用全局设置' + named(global.recordQuality);
    byId('streamer-format-global').textContent = '使用全局设置' + named(global.recordFormat && String(global.recordFormat).toUpperCase());
    const slice = Number.isInteger(global.sliceDuration) ? (global.sliceDuration === 0 ? '不切片' : global.sliceDuration + ' 秒') : '';
    byId('streamer-slice').placeholder = '留空：使用全局设置' + named(slice);
    this.fill(streamer);
    byId('streamer-settings-save').disabled = false;
    byId('streamer-format').focus();
  },

  fill(streamer) {
    byId('streamer-quality').value = typeof streamer.recordQuality === 'string' ? streamer.recordQuality : '';
    byId('streamer-format').value = typeof streamer.recordFormat === 'string' ? streamer.recordFormat : '';
    byId('streamer-slice').value = Number.isInteger(streamer.sliceDuration) ? String(streamer.sliceDuration) : '';
  },

  close() {
    this.openId = null;
    byId('streamer-settings-modal').classList.add('hidden');
  },

  showError(text) {
    const line = byId('streamer-settings-error');
    line.textContent = text;
    line.classList.toggle('hidden', !text);
    byId('streamer-slice').classList.toggle('invalid', text.startsWith('切片时长'));
  },

  async save() {
    const id = this.openId;
    const streamer = app.streamers.find((s) => s.id === id);
    if (!streamer) {
      this.showError('这个主播已不在列表中');
      return;
    }
    const sliceText = byId('streamer-slice').value.trim();
    let sliceDuration = null;
    if (sliceText !== '') {
      const value = Number(sliceText);
      if (!(Number.isInteger(value) && value >= DURATION_RANGE[0] && value <= DURATION_RANGE[1])) {
        this.showError('切片时长必须是 ' + DURATION_RANGE[0] + ' 到 ' + DURATION_RANGE[1] + ' 之间的整数（秒），或留空使用全局设置');
        byId('streamer-slice').focus();
        return;
      }
      sliceDuration = value;
    }
    const settings = {
      recordQuality: byId('streamer-quality').value || null,
      recordFormat: byId('streamer-format').value || null,
      sliceDuration,
    };
    byId('streamer-settings-save').disabled = true;
    try {
      await backend.call('UpdateStreamerSettings', id, settings);
      // The list's event brings it to every page; this one need not wait for it.
      for (const key of Object.keys(settings)) {
        if (settings[key] === null) delete streamer[key];
        else streamer[key] = settings[key];
      }
      this.close();
      app.renderStreamerList();
      const recording = hasEntry(app.recordings, id) && app.recordings[id].status === 'recording';
      toast.success('录制设置已保存' + (recording ? '：正在进行的录制保持原来的设置，下一次录制起生效' : '：下一次录制起生效'));
    } catch (reason) {
      console.error('保存主播录制设置失败:', reason);
      this.showError('保存失败：' + reason);
    } finally {
      byId('streamer-settings-save').disabled = false;
    }
  },

  // The list changed on some page: a dialog open for a streamer removed there closes.
  onListChanged() {
    if (this.openId !== null && !app.streamers.some((s) => s.id === this.openId)) this.close();
  },
};

window.streamerSettings = streamerSettings;

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && streamerSettings.openId !== null) streamerSettings.close();
});
