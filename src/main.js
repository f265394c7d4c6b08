// The shell's page bridge. Outside the shell it is missing, and the script
// stops right here, leaving the page as the markup draws it.
const { invoke } = window.__QUORVEL__.core;
const { listen } = window.__QUORVEL__.event;

const MAX_LOG = 40;

// The last settings the program sent; {} when get_config failed.
let config = null;
// Activity entries {time, agent}, newest first.
const eventLog = [];

// The agents in the order of the "Watched Agents" card.
const agentKeys = ["antigravity", "claude", "codex", "grok", "cursor", "windsurf"];

function $(id) {
  return document.getElementById(id);
}

function showMsg(el, text, type = "info") {
  if (!el) return;
  el.textContent = text;
  el.className = "msg show " + type;
  if (type === "success" || type === "info") {
    // Never cancelled: it also hides a message shown after this one.
    setTimeout(() => el.classList.remove("show"), 4000);
  }
}

function setPill(id, label, kind) {
  const el = $(id);
  if (!el) return;
  el.className = kind ? "pill " + kind : "pill";
  el.replaceChildren();
  const dot = document.createElement("span");
  dot.className = "dot";
  el.append(dot, document.createTextNode(" " + label));
}

function formatAgentName(raw) {
  if (!raw) return "Agent";
  const name = String(raw);
  switch (name.toLowerCase()) {
    case "antigravity":
      return "Google Antigravity";
    case "claude":
      return "Claude Code";
    case "codex":
      return "OpenAI Codex";
    case "grok":
      return "Grok CLI";
    case "cursor":
      return "Cursor";
    case "windsurf":
      return "Windsurf";
    default: {
      const first = String.fromCodePoint(name.codePointAt(0));
      return first.toUpperCase() + name.slice(first.length);
    }
  }
}

function bindRange(rangeId, labelId, suffix, formatter) {
  const range = $(rangeId);
  const label = $(labelId);
  if (!range || !label) return;
  const update = () => {
    label.textContent = formatter ? formatter(range.value) : range.value + (suffix || "");
  };
  range.addEventListener("input", update);
  update();
}

function isChecked(id) {
  const el = $(id);
  return el ? el.checked : false;
}

function setChecked(id, checked) {
  const el = $(id);
  if (el) el.checked = checked;
}

function numberIn(id, fallback) {
  const el = $(id);
  return el ? Number(el.value) : fallback;
}

function setValue(id, value) {
  const el = $(id);
  if (el) el.value = String(value);
}

function configFromForm() {
  const agents = {};
  for (const agent of agentKeys) agents[agent] = isChecked("cfg-agent-" + agent);
  return {
    enabled: isChecked("cfg-enabled"),
    global_volume: numberIn("cfg-vol-global", 80) / 100,
    finished_volume: 1.0,
    permission_volume: 1.0,
    cooldown_secs: numberIn("cfg-cooldown", 10),
    agents,
    start_minimized: isChecked("cfg-start-minimized"),
    respect_system_mute: config?.respect_system_mute ?? true,
  };
}

function applyConfigToForm(cfg) {
  if (!cfg) return;
  setChecked("cfg-enabled", cfg.enabled === true);
  setChecked("cfg-start-minimized", cfg.start_minimized === true);
  setValue("cfg-cooldown", cfg.cooldown_secs ?? 10);
  setValue("cfg-vol-global", Math.round((cfg.global_volume ?? 0.8) * 100));
  for (const agent of agentKeys) setChecked("cfg-agent-" + agent, cfg.agents?.[agent] !== false);
  $("cfg-cooldown")?.dispatchEvent(new Event("input"));
  $("cfg-vol-global")?.dispatchEvent(new Event("input"));
  if (cfg.enabled === true) setPill("pill-enabled", "Alerts active", "ok");
  else setPill("pill-enabled", "Alerts muted", "warn");
}

function pushEvent(evt) {
  const time = new Date().toLocaleTimeString();
  const agent = formatAgentName(evt?.agent || "agent");
  eventLog.unshift({ time, agent });
  if (eventLog.length > MAX_LOG) eventLog.pop();
  renderLog();
}

function renderLog() {
  const log = $("event-log");
  if (!log) return;
  log.replaceChildren();
  if (eventLog.length === 0) {
    const empty = document.createElement("div");
    empty.className = "empty";
    empty.textContent = "Waiting for agent activity\u2026";
    log.append(empty);
    return;
  }
  for (const entry of eventLog) {
    const item = document.createElement("div");
    item.className = "item";
    const tag = document.createElement("span");
    tag.className = "tag";
    tag.textContent = "Done";
    item.append(tag, document.createTextNode(" " + entry.agent + " \u00b7 " + entry.time));
    log.append(item);
  }
}

async function saveSettings() {
  const msg = $("save-msg");
  try {
    config = await invoke("save_config", { config: configFromForm() });
    applyConfigToForm(config);
    try {
      await invoke("restart_detection");
      await refreshDetectionPill();
    } catch (err) {
      console.warn("restart_detection:", err);
    }
    showMsg(msg, "Settings saved.", "success");
  } catch (err) {
    showMsg(msg, String(err), "error");
  }
}

async function refreshDetectionPill() {
  try {
    const status = await invoke("get_detection_status");
    if (status.running) setPill("pill-detection", "Watching agents", "ok");
    else if (status.enabled) setPill("pill-detection", "Stopped", "warn");
    else setPill("pill-detection", "Paused", "warn");
  } catch (err) {
    console.error("get_detection_status:", err);
    setPill("pill-detection", "Unknown", "");
  }
}

async function restartDetection() {
  const msg = $("save-msg");
  try {
    await invoke("restart_detection");
    await refreshDetectionPill();
    showMsg(msg, "Detection restarted.", "success");
  } catch (err) {
    showMsg(msg, String(err), "error");
  }
}

// The footer says how to quit with the tray the desktop shows now, or without one.
function showTrayStatus(status) {
  const note = $("tray-note");
  if (!note) return;
  note.textContent =
    status?.shown === true
      ? "Closing this window hides it to the tray. Right-click the tray icon to Quit."
      : "This desktop shows no tray icon: closing this window minimizes it. " +
        "Quit from the desktop's own menu for the app (in GNOME, right-click its icon in the dash).";
}

// The tray's "Enable / Disable": flip the last received settings and save them.
async function onTrayToggle() {
  if (config === null) return;
  config.enabled = !config.enabled;
  applyConfigToForm(config);
  try {
    config = await invoke("save_config", { config: configFromForm() });
    if (config.enabled) await invoke("restart_detection");
    else await invoke("stop_detection");
    await refreshDetectionPill();
  } catch (err) {
    console.error("tray-toggle:", err);
  }
}

async function init() {
  bindRange("cfg-cooldown", "cfg-cooldown-val", "s", (value) => value + "s");
  bindRange("cfg-vol-global", "cfg-vol-global-val", "%", (value) => value + "%");

  $("btn-save")?.addEventListener("click", saveSettings);
  $("btn-restart-detection")?.addEventListener("click", restartDetection);
  $("btn-preview-sound")?.addEventListener("click", () => {
    invoke("preview_sound", { category: "finished" }).catch((err) => console.error("preview_sound:", err));
  });
  $("btn-sim-finished")?.addEventListener("click", () => {
    invoke("simulate_event", { agent: "Antigravity" }).catch((err) => console.error("simulate_event:", err));
  });
  $("btn-clear-log")?.addEventListener("click", () => {
    eventLog.length = 0;
    renderLog();
  });

  try {
    const info = await invoke("get_app_info");
    const version = $("app-version");
    if (version) version.textContent = info.version;
    const soundsPath = $("sounds-path");
    if (soundsPath) soundsPath.textContent = info.sounds_path;
  } catch (err) {
    console.error("get_app_info:", err);
  }

  try {
    config = await invoke("get_config");
    applyConfigToForm(config);
  } catch (err) {
    console.error("get_config:", err);
    config = {};
  }

  await refreshDetectionPill();

  try {
    await listen("agent-event", (event) => pushEvent(event.payload));
  } catch (err) {
    console.warn("listen agent-event failed", err);
  }
  try {
    await listen("tray-toggle", onTrayToggle);
  } catch (err) {
    console.warn("listen tray-toggle failed", err);
  }
  // Listening first, so a change between the two is not missed.
  try {
    await listen("tray-status", (event) => showTrayStatus(event.payload));
    showTrayStatus(await invoke("get_tray_status"));
  } catch (err) {
    console.warn("tray status unknown", err);
  }
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
else init();
