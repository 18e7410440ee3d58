// TypeScript declarations of the overlay shell's page channel, its messages
// and the page module shell.js. Put this file beside your copy of shell.js,
// under the same name (shell.d.ts), and `import * as shell from "./shell.js"`
// is typed. See docs/page-protocol.md for what each message does.

/** A push-to-talk binding. Key codes are Windows virtual-key codes on every system. */
export interface PttBinding {
  kind: "key" | "mouse";
  /** Keys: virtual-key code (F8 = 119). Mouse: 3 middle, 4 fourth, 5 fifth button. */
  code: number;
  /** What to show the player; plain text. */
  name: string;
}

export type TalkMode = "ptt" | "open";

// ---- page → shell ----------------------------------------------------------

export type PageMessage =
  | { type: "shell/ready-query" }
  | { type: "shell/set-ptt-capture"; active?: boolean }
  | { type: "shell/set-mode"; mode: TalkMode }
  | { type: "shell/set-always-on-top"; value?: boolean }
  | { type: "shell/set-opacity"; value?: number }
  | { type: "shell/resize"; height?: number }
  | { type: "shell/drag" }
  | { type: "shell/minimize" }
  | { type: "shell/quit" }
  | { type: "shell/get-steam-ticket" }
  | { type: "shell/steam-ticket-done" };

// ---- shell → page ----------------------------------------------------------

export interface HelloMessage {
  type: "shell/hello";
  version: string;
  mode: TalkMode;
  alwaysOnTop: boolean;
  /** 0.40 … 1.00 */
  opacity: number;
  pttBind: PttBinding;
}

export interface PttBindMessage {
  type: "shell/ptt-bind";
  bind: PttBinding;
}

export interface PttMessage {
  type: "shell/ptt";
  held: boolean;
}

export interface SteamTicketMessage {
  type: "shell/steam-ticket";
  /** Lower-case hexadecimal, or null when there is no ticket. A credential: keep it secret. */
  ticket: string | null;
}

export type ShellMessage = HelloMessage | PttBindMessage | PttMessage | SteamTicketMessage;

// ---- the channel -----------------------------------------------------------

export interface ShellMessageEvent extends MessageEvent {
  readonly data: ShellMessage;
}

export type ShellMessageListener = (event: ShellMessageEvent) => void;

export interface ShellWebView {
  /** Post an object; strings and unknown types are ignored. */
  postMessage(message: PageMessage): void;
  addEventListener(type: "message", listener: ShellMessageListener, options?: AddEventListenerOptions | boolean): void;
  removeEventListener(type: "message", listener: ShellMessageListener, options?: EventListenerOptions | boolean): void;
}

declare global {
  interface Window {
    /** `chrome.webview` is present only inside the overlay. */
    chrome?: { webview?: ShellWebView };
  }
}

// ---- shell.js --------------------------------------------------------------

/**
 * The module's events by name, each with the message it carries as `detail`:
 * every shell message as "message" and again under its own name without the
 * "shell/" prefix; every message the module posts as "sent".
 */
export interface ShellEventMap {
  message: CustomEvent<ShellMessage>;
  hello: CustomEvent<HelloMessage>;
  ptt: CustomEvent<PttMessage>;
  "ptt-bind": CustomEvent<PttBindMessage>;
  "steam-ticket": CustomEvent<SteamTicketMessage>;
  sent: CustomEvent<PageMessage>;
}

export type ShellEventListener<K extends keyof ShellEventMap> =
  | ((event: ShellEventMap[K]) => void)
  | { handleEvent(event: ShellEventMap[K]): void };

/** True inside the overlay, where `window.chrome.webview` exists. */
export declare const available: boolean;

/**
 * Asks for the shell's state and resolves with the next hello. Outside the
 * overlay (`available` false) it resolves at once with null.
 */
export declare function ready(): Promise<HelloMessage | null>;

export declare function addEventListener<K extends keyof ShellEventMap>(
  type: K,
  listener: ShellEventListener<K>,
  options?: AddEventListenerOptions | boolean,
): void;
export declare function removeEventListener<K extends keyof ShellEventMap>(
  type: K,
  listener: ShellEventListener<K>,
  options?: EventListenerOptions | boolean,
): void;

export declare function setPttCapture(active: boolean): void;
export declare function setMode(mode: TalkMode): void;
export declare function setAlwaysOnTop(value: boolean): void;
/** A fraction, 1 opaque; the shell holds it to 0.40 … 1.00. */
export declare function setOpacity(fraction: number): void;
/** Height in 96-DPI pixels; the shell holds it to 140 … 760. */
export declare function resize(height: number): void;
export declare function drag(): void;
export declare function minimize(): void;
export declare function quit(): void;
export declare function requestSteamTicket(): void;
export declare function steamTicketDone(): void;
