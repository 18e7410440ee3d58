// TypeScript declarations of the overlay shell's page channel and messages.
// See docs/page-protocol.md for what each message does.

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

export interface ShellWebView {
  /** Post an object; strings and unknown types are ignored. */
  postMessage(message: PageMessage): void;
  addEventListener(type: "message", listener: (event: ShellMessageEvent) => void): void;
  removeEventListener(type: "message", listener: (event: ShellMessageEvent) => void): void;
}

declare global {
  interface Window {
    /** Present only inside the overlay. */
    chrome?: { webview?: ShellWebView };
  }
}

// ---- dev/overlay/shell.js --------------------------------------------------

export declare const available: boolean;
export declare function ready(): Promise<HelloMessage>;
export declare function addEventListener(
  type: "sent",
  listener: (event: CustomEvent<PageMessage>) => void,
  options?: AddEventListenerOptions | boolean,
): void;
export declare function addEventListener(
  type: "message" | "hello" | "ptt" | "ptt-bind" | "steam-ticket",
  listener: (event: CustomEvent<ShellMessage>) => void,
  options?: AddEventListenerOptions | boolean,
): void;
export declare function removeEventListener(
  type: "message" | "sent" | "hello" | "ptt" | "ptt-bind" | "steam-ticket",
  listener: (event: CustomEvent<ShellMessage | PageMessage>) => void,
  options?: EventListenerOptions | boolean,
): void;
export declare function setPttCapture(active: boolean): void;
export declare function setMode(mode: TalkMode): void;
export declare function setAlwaysOnTop(value: boolean): void;
export declare function setOpacity(fraction: number): void;
export declare function resize(height: number): void;
export declare function drag(): void;
export declare function minimize(): void;
export declare function quit(): void;
export declare function requestSteamTicket(): void;
export declare function steamTicketDone(): void;
