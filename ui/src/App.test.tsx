import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderWithQueryClient } from "./test-support/commands";

const calls: string[] = [];
let statuses: unknown[] = [];
const handlers: Record<string, (...a: unknown[]) => unknown> = {};

vi.mock("./lib/command-client", async (orig) => {
  const real = await orig<typeof import("./lib/command-client")>();
  const api = new Proxy(
    {},
    {
      get: (_t, name: string) =>
        async (...args: unknown[]) => {
          calls.push(name);
          if (name === "getAppStatus") return statuses.length > 1 ? statuses.shift() : statuses[0];
          const h = handlers[name];
          return h ? h(...args) : null;
        },
    },
  );
  // Typed calls reach the same stand-ins: list_accounts as listAccounts, arguments in order.
  const invoke = (name: string, args: Record<string, unknown> = {}) =>
    (api as Record<string, (...a: unknown[]) => Promise<unknown>>)[name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase())](...Object.values(args));
  return { ...real, api, invoke };
});

vi.mock("./lib/updates", async (orig) => {
  const real = await orig<typeof import("./lib/updates")>();
  return { ...real, checkForUpdate: async () => ({ available: false }) };
});

import App from "./App";

const locked = { dbExists: true, dbPath: "/home/u/Quillora.db", isUnlocked: false, recoveryAvailable: true, suggestedNewDbPath: "/home/u/Documents/Quillora/quillora.db" };

function renderApp() {
  return renderWithQueryClient(<App />);
}

const settle = async () => {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
};

beforeEach(() => {
  calls.length = 0;
  statuses = [];
  for (const k of Object.keys(handlers)) delete handlers[k];
});
afterEach(() => vi.useRealTimers());

describe("application root", () => {
  it("keeps polling about once a second while an encryption change runs, then shows the lock screen", async () => {
    vi.useFakeTimers();
    statuses = [{ ...locked, migrationActive: true }, { ...locked, migrationActive: true }, locked];
    renderApp();
    await settle();
    expect(screen.getByTestId("loading")).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    await settle();
    expect(screen.queryByTestId("unlock")).toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    await settle();
    expect(screen.getByTestId("unlock")).toBeTruthy();
    const polls = calls.filter((c) => c === "getAppStatus").length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(calls.filter((c) => c === "getAppStatus").length).toBe(polls);
  });

  it("shows a recovery message once per page load, in the box and as a toast", async () => {
    statuses = [{ ...locked, migrationRecoveryError: "Couldn't finish converting." }];
    renderApp();
    await settle();
    expect(screen.getByTestId("error-box").textContent).toBe("Couldn't finish converting.");
    const toasts = () => Array.from(document.querySelectorAll(".qr-toast-title")).filter((t) => t.textContent === "This ledger needs attention");
    expect(toasts()).toHaveLength(1);
  });

  it("switches the unlock button's text after 4 s of waiting and shows the backend's refusal as it is", async () => {
    statuses = [locked];
    let reject: (e: unknown) => void = () => undefined;
    handlers.unlockDatabase = () => new Promise((_r, j) => (reject = j));
    renderApp();
    await settle();
    vi.useFakeTimers();
    const pw = screen.getByLabelText("Password") as HTMLInputElement;
    const button = () => screen.getByRole("button", { name: /Unlock|Unlocking|Still working/ }) as HTMLButtonElement;
    fireEvent.change(pw, { target: { value: "12345" } });
    expect(button().disabled).toBe(true);
    fireEvent.change(pw, { target: { value: "123456" } });
    fireEvent.click(button());
    await settle();
    // The pending state reaches the screen through the query cache's notification, one timer tick on.
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(button().textContent).toBe("Unlocking...");
    await act(async () => void (await vi.advanceTimersByTimeAsync(4000)));
    expect(button().textContent).toBe("Still working...");
    await act(async () => reject("Invalid password or database is corrupted"));
    await settle();
    expect(button().textContent).toBe("Unlock");
    expect(screen.getByTestId("error-box").textContent).toBe("Invalid password or database is corrupted");
    expect(pw.value).toBe("123456");
  });

  it("sends one unlock when the form is submitted twice before the answer", async () => {
    statuses = [locked];
    handlers.unlockDatabase = () => new Promise(() => undefined);
    renderApp();
    await settle();
    const pw = screen.getByLabelText("Password") as HTMLInputElement;
    fireEvent.change(pw, { target: { value: "123456" } });
    fireEvent.submit(pw.closest("form")!);
    fireEvent.submit(pw.closest("form")!);
    await settle();
    expect(calls.filter((c) => c === "unlockDatabase")).toHaveLength(1);
  });

  it("sends a null path when the first-run location is emptied", async () => {
    statuses = [{ ...locked, dbExists: false }];
    const seen: unknown[][] = [];
    handlers.initializeDatabase = (...a) => {
      seen.push(a);
      return Promise.reject("stop");
    };
    renderApp();
    await settle();
    fireEvent.change(screen.getByLabelText("Database location"), { target: { value: "   " } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "secret1" } });
    fireEvent.change(screen.getByLabelText("Confirm Password"), { target: { value: "secret1" } });
    fireEvent.click(screen.getByRole("button", { name: "Create Database" }));
    await settle();
    expect(seen).toEqual([["secret1", null]]);
  });
});
