// The settings tab's 自动清理 block: the [storage] section of config.ini (free space
// kept, days kept, streamers whose recordings are all kept), read when the tab is shown
// and saved by its own button. Everything lives in #retention-settings; values from the
// program are inserted as text, never as markup.
'use strict';

const retentionSettings = {
  stored: null,  // the settings as last read or saved

  async load() {
    const box = byId('retention-settings');
    try {
      const [stored, streamers] = await Promise.all([backend.call('GetStorageSettings'), backend.call('GetStreamers')]);
      this.stored = stored;
      this.render(stored, Array.isArray(streamers) ? streamers : []);
    } catch (reason) {
      box.replaceChildren(element('p', 'form-help', '读取自动清理设置失败: ' + reason));
    }
  },

  field(id, label, input, help) {
    const group = element('div', 'form-group');
    const caption = element('label', 'form-label', label);
    caption.htmlFor = id;
    input.id = id;
    group.append(caption, input, element('p', 'form-help', help));
    return group;
  },

  number(min, step, value) {
    const input = element('input', 'form-input');
    input.type = 'number';
    input.min = String(min);
    input.step = String(step);
    input.value = value === null || value === undefined ? '' : String(value);
    return input;
  },

  render(stored, streamers) {
    const box = byId('retention-settings');
    box.style.marginTop = '20px';
    const fallback = typeof stored.defaultKeepFreeGb === 'number' ? stored.defaultKeepFreeGb + ' GB' : '磁盘的 20%';
    const free = this.number(0, 0.1, stored.keepFreeGb);
    free.placeholder = '默认 ' + fallback;
    const days = this.number(0, 1, stored.keepDays);

    // Streamers kept whole: by id, or by a name config.ini gives; names that match no
    // streamer of the list are kept as they are.
    const keepAll = (stored.keepAll || []).map(String);
    const known = new Set();
    const list = element('div', 'retention-keep-all');
    list.id = 'retention-keep-all';
    for (const s of streamers) {
      const row = element('label', 'retention-keep-row');
      const check = element('input');
      check.type = 'checkbox';
      check.value = String(s.id);
      check.checked = keepAll.includes(String(s.id)) || keepAll.includes(String(s.name));
      if (keepAll.includes(String(s.name))) known.add(String(s.name));
      known.add(String(s.id));
      row.append(check, ' ' + String(s.name));
      row.style.display = 'block';
      list.append(row);
    }
    if (streamers.length === 0) list.append(element('p', 'form-help', '主播列表为空'));
    this.others = keepAll.filter((name) => !known.has(name));

    const save = element('button', 'primary-button', '保存自动清理设置');
    save.type = 'button';
    save.id = 'retention-save';
    save.addEventListener('click', () => this.save());
    const note = element('span', 'form-help', '');
    note.id = 'retention-note';
    note.style.marginLeft = '12px';

    const keepGroup = element('div', 'form-group');
    keepGroup.append(element('div', 'form-label', '全部保留的主播'), list,
      element('p', 'form-help', '勾选的主播的录制文件永远不会被自动清理'));
    box.replaceChildren(
      element('h2', 'section-title', '自动清理'),
      this.field('retention-keepFreeGb', '保留可用空间（GB）', free,
        '可用空间低于此值时，自动删除最早的录制文件；留空使用默认值（磁盘的 20%，至多 50 GB），0=不按空间删除。标记“保留”的文件和正在录制的文件不会被删除'),
      this.field('retention-keepDays', '保留天数', days, '删除多少天以前的录制文件，0=不按天数删除'),
      keepGroup, save, note);
  },

  async save() {
    const free = byId('retention-keepFreeGb').value.trim();
    const days = byId('retention-keepDays').value.trim();
    const note = byId('retention-note');
    const freeGb = free === '' ? null : Number(free);
    const keepDays = days === '' ? 0 : Number(days);
    if (freeGb !== null && !(freeGb >= 0)) {
      note.textContent = '保留可用空间必须是不小于 0 的数';
      return;
    }
    if (!Number.isInteger(keepDays) || keepDays < 0) {
      note.textContent = '保留天数必须是不小于 0 的整数';
      return;
    }
    const keepAll = [...document.querySelectorAll('#retention-keep-all input[type=checkbox]')]
      .filter((c) => c.checked).map((c) => c.value).concat(this.others || []);
    try {
      await backend.call('UpdateStorageSettings', { keepFreeGb: freeGb, keepDays, keepAll });
      note.textContent = '✅ 已保存';
    } catch (reason) {
      note.textContent = '保存失败: ' + reason;
    }
  },
};

window.retentionSettings = retentionSettings;

document.addEventListener('DOMContentLoaded', () => {
  // Read afresh each time the settings tab is shown, as the tab's own settings are.
  const page = byId('page-settings');
  let shown = page.classList.contains('active');
  if (shown) retentionSettings.load();
  new MutationObserver(() => {
    const now = page.classList.contains('active');
    if (now && !shown) retentionSettings.load();
    shown = now;
  }).observe(page, { attributes: true, attributeFilter: ['class'] });
});
