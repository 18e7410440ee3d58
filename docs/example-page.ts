// A small page on the overlay shell, in TypeScript. Beside it: shell.js
// (from dev/overlay/) and shell.d.ts (from this folder), so that the import
// below is typed. Compile it as a module and load it from your page with
// <script type="module">.
import * as shell from "./shell.js";

const status = document.createElement("p");
document.body.append(status);

let microphone: MediaStream | null = null;

function talk(on: boolean): void {
  for (const track of microphone?.getAudioTracks() ?? []) track.enabled = on;
}

// The shell's push-to-talk key: the detail is the shell/ptt message.
function onPtt(event: CustomEvent<shell.PttMessage>): void {
  talk(event.detail.held);
}

function onBind(event: CustomEvent<shell.PttBindMessage>): void {
  status.textContent = "push-to-talk: " + event.detail.bind.name;
}

async function start(): Promise<void> {
  const hello = await shell.ready();
  if (!hello) {
    status.textContent = "Open this page in the overlay to talk.";
    return;
  }
  status.textContent = `shell ${hello.version}, push-to-talk: ${hello.pttBind.name}`;
  microphone = await navigator.mediaDevices.getUserMedia({ audio: true });
  talk(hello.mode === "open");
  if (hello.mode === "ptt") shell.addEventListener("ptt", onPtt);
  shell.addEventListener("ptt-bind", onBind);
  shell.addEventListener("hello", (event) => { status.title = "shell " + event.detail.version; });
  shell.setOpacity(0.9);
  shell.resize(220);
}

// Open mic: the key no longer matters, and the listener goes as it came.
export function openMicrophone(): void {
  shell.removeEventListener("ptt", onPtt);
  shell.setMode("open");
  talk(true);
}

export function changeBinding(): void {
  shell.setPttCapture(true);
}

// The ticket is a credential: it goes to your own server and nowhere else.
export function signIn(server: URL): void {
  const onTicket = (event: CustomEvent<shell.SteamTicketMessage>): void => {
    shell.removeEventListener("steam-ticket", onTicket);
    const { ticket } = event.detail;
    if (ticket === null) return;
    void fetch(server, { method: "POST", body: JSON.stringify({ ticket }) }).finally(shell.steamTicketDone);
  };
  shell.addEventListener("steam-ticket", onTicket);
  shell.requestSteamTicket();
}

void start();
