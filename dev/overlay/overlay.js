// Development page for the overlay shell. It speaks only through shell.js,
// the module over window.chrome.webview that both the Windows and the Linux
// shell provide, so it runs unchanged in either.
import * as shell from "./shell.js";

const $ = (id) => document.getElementById(id);

const state = {
  hello: null,
  mode: "ptt",
  held: false,
  lastChange: 0,     // performance.now() of the last "shell/ptt", 0 before any
  capturing: false,
  heightTouched: false,
  mic: null,         // {stream, context, analyser, samples} while the test runs
};

// ---- the channel -----------------------------------------------------------

function logMessage(direction, message) {
  const shown = Object.assign({}, message);
  // A session ticket is a credential: never put it on screen.
  if (typeof shown.ticket === "string") shown.ticket = "(" + shown.ticket.length / 2 + " bytes)";
  const item = document.createElement("li");
  item.className = direction;
  item.textContent = JSON.stringify(shown);
  const log = $("log");
  log.prepend(item);
  while (log.children.length > 60) log.lastChild.remove();
}

const handlers = {
  "shell/hello": (m) => {
    state.hello = m;
    $("shell-state").textContent = "shell " + m.version;
    $("shell-state").classList.add("ok");
    showHello(m);
    showMode(m.mode);
    showBinding(m.pttBind);
    $("topmost").checked = !!m.alwaysOnTop;
    const percent = Math.round(m.opacity * 100);
    $("opacity").value = percent;
    $("opacity-out").textContent = percent + " %";
    if (!state.heightTouched) fitHeight();
  },
  "shell/ptt": (m) => {
    state.held = !!m.held;
    state.lastChange = performance.now();
    showPtt();
  },
  "shell/ptt-bind": (m) => {
    endCapture();
    showBinding(m.bind);
  },
  "shell/steam-ticket": (m) => {
    const came = typeof m.ticket === "string" && m.ticket.length > 0;
    $("steam-state").textContent = came ? "ticket received" : "no ticket (Steam not available)";
    $("steam").disabled = false;
    // This page has no server to hand the ticket to: release Steam at once.
    if (came) shell.steamTicketDone();
  },
};

function onShellMessage(event) {
  const m = event.detail;
  logMessage("in", m);
  const handler = handlers[m.type];
  if (handler) handler(m);
}

// ---- showing state ---------------------------------------------------------

function showHello(m) {
  const list = $("hello");
  list.replaceChildren();
  for (const key of Object.keys(m)) {
    if (key === "type") continue;
    const dt = document.createElement("dt");
    dt.textContent = key;
    const dd = document.createElement("dd");
    dd.textContent = typeof m[key] === "object" ? JSON.stringify(m[key]) : String(m[key]);
    list.append(dt, dd);
  }
}

function showBinding(bind) {
  if (!bind) return;
  $("bind-name").textContent = bind.name || "?";
  $("bind-detail").textContent = bind.kind + " " + bind.code;
}

function showMode(mode) {
  state.mode = mode === "open" ? "open" : "ptt";
  for (const b of document.querySelectorAll(".segmented button")) {
    b.setAttribute("aria-checked", String(b.dataset.mode === state.mode));
  }
  showPtt();
}

function showPtt() {
  const box = $("ptt");
  const talking = state.mode === "open" || state.held;
  box.classList.toggle("held", state.held);
  box.classList.toggle("open", state.mode === "open" && !state.held);
  $("ptt-state").textContent = state.held ? "Talking" : state.mode === "open" ? "Open mic" : "Silent";
  if (state.mic) {
    for (const track of state.mic.stream.getAudioTracks()) track.enabled = talking;
    $("meter-fill").parentElement.classList.toggle("gated", !talking);
  }
}

function tickSince() {
  if (state.lastChange) {
    const seconds = (performance.now() - state.lastChange) / 1000;
    $("ptt-since").textContent = (state.held ? "held for " : "released ") +
      (seconds < 60 ? seconds.toFixed(1) + " s" : Math.floor(seconds / 60) + " min " + Math.floor(seconds % 60) + " s") +
      (state.held ? "" : " ago");
  }
  requestAnimationFrame(tickSince);
}

// ---- binding capture -------------------------------------------------------

function startCapture() {
  state.capturing = true;
  $("capture").textContent = "Press a key or mouse button… (Esc cancels)";
  $("capture").classList.add("armed");
  // The key being captured reaches the page too: with the button still
  // focused, Space or Enter would press it again and start a new capture.
  $("capture").blur();
  shell.setPttCapture(true);
}

function endCapture() {
  state.capturing = false;
  $("capture").textContent = "Change binding";
  $("capture").classList.remove("armed");
}

// ---- window commands -------------------------------------------------------

function fitHeight() {
  const height = Math.min(760, Math.max(140, Math.ceil($("panel").getBoundingClientRect().height) + 12));
  $("height").value = height;
  $("height-out").textContent = height + " px";
  shell.resize(height);
}

// ---- microphone ------------------------------------------------------------

async function toggleMic() {
  if (state.mic) {
    stopMic("stopped");
    return;
  }
  $("mic-state").textContent = "asking for the microphone…";
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 1024;
    context.createMediaStreamSource(stream).connect(analyser);
    state.mic = { stream, context, analyser, samples: new Float32Array(analyser.fftSize) };
    const label = stream.getAudioTracks()[0]?.label || "microphone";
    $("mic-state").textContent = "granted: " + label;
    $("mic").textContent = "Stop";
    showPtt();
    drawMeter();
  } catch (error) {
    $("mic-state").textContent = "refused: " + (error.name || error);
  }
}

function stopMic(text) {
  for (const track of state.mic.stream.getTracks()) track.stop();
  state.mic.context.close();
  state.mic = null;
  $("meter-fill").style.width = "0";
  $("mic").textContent = "Test";
  $("mic-state").textContent = text;
}

function drawMeter() {
  if (!state.mic) return;
  const { analyser, samples } = state.mic;
  analyser.getFloatTimeDomainData(samples);
  let sum = 0;
  for (const s of samples) sum += s * s;
  const rms = Math.sqrt(sum / samples.length);
  // dBFS from -60 to 0 across the bar.
  const level = Math.max(0, Math.min(1, (20 * Math.log10(rms || 1e-6) + 60) / 60));
  $("meter-fill").style.width = (level * 100).toFixed(1) + "%";
  requestAnimationFrame(drawMeter);
}

// ---- wiring ----------------------------------------------------------------

function wire() {
  $("grip").addEventListener("mousedown", (e) => {
    if (e.button === 0) shell.drag();
  });
  $("minimize").addEventListener("click", shell.minimize);
  $("quit").addEventListener("click", shell.quit);
  $("capture").addEventListener("click", () => {
    if (state.capturing) {
      shell.setPttCapture(false);
      endCapture();
    } else {
      startCapture();
    }
  });
  for (const b of document.querySelectorAll(".segmented button")) {
    b.addEventListener("click", () => {
      showMode(b.dataset.mode);
      shell.setMode(b.dataset.mode);
    });
  }
  $("opacity").addEventListener("input", (e) => {
    $("opacity-out").textContent = e.target.value + " %";
    shell.setOpacity(Number(e.target.value) / 100);
  });
  $("height").addEventListener("input", (e) => {
    state.heightTouched = true;
    $("height-out").textContent = e.target.value + " px";
    shell.resize(Number(e.target.value));
  });
  $("fit").addEventListener("click", fitHeight);
  $("topmost").addEventListener("change", (e) => shell.setAlwaysOnTop(e.target.checked));
  $("mic").addEventListener("click", toggleMic);
  $("steam").addEventListener("click", () => {
    $("steam").disabled = true;
    $("steam-state").textContent = "asking…";
    shell.requestSteamTicket();
  });
  $("ask").addEventListener("click", (e) => {
    e.preventDefault();  // the button sits in the summary: don't fold the box
    shell.ready();
  });
  for (const box of document.querySelectorAll("details")) {
    box.addEventListener("toggle", () => { if (!state.heightTouched) fitHeight(); });
  }
}

wire();
requestAnimationFrame(tickSince);
if (shell.available) {
  shell.addEventListener("message", onShellMessage);
  shell.addEventListener("sent", (e) => logMessage("out", e.detail));
  shell.ready();
} else {
  $("no-bridge").hidden = false;
  for (const b of document.querySelectorAll("#bar button, #capture, .segmented button, #fit, #steam, #ask")) b.disabled = true;
  $("opacity").disabled = $("height").disabled = $("topmost").disabled = true;
}
