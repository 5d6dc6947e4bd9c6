// lib/ sits below every component: the shell, the screens and the components build on it, so
// an import upward would tie the shared modules to one screen's markup. Above it, the page talks
// to the program only through the api/ files, keys its cache only there, and a screen area
// stands on its own except where one composes another.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["./*.ts", "./*.tsx", "!./*.test.ts", "!./*.test.tsx"], {
  query: "?raw",
  import: "default",
  eager: true,
});

// Every module of the page, by its path under src/ ("screens/register/RegisterView.tsx").
const page = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx", "!../test-support/**", "!../test-setup.ts"], {
      query: "?raw",
      import: "default",
      eager: true,
    }),
  ).map(([path, text]) => [path.replace(/^\.\.\//, "").replace(/^\.\//, "lib/"), text]),
);

const UPWARD = /from\s+["']\.\.\/(components|screens|shell)\//;

describe("lib layering", () => {
  it("finds the modules it checks", () => {
    expect(Object.keys(sources)).toContain("./toast.ts");
  });

  it.each(Object.entries(sources))("%s imports no component, screen or shell module", (_file, text) => {
    const upward = text.split("\n").filter((line) => UPWARD.test(line));
    expect(upward).toEqual([]);
  });
});

/** Each import of `text`: the names it binds and the module path it names. */
function imports(text: string): Array<{ names: string[]; from: string }> {
  const found: Array<{ names: string[]; from: string }> = [];
  for (const m of text.matchAll(/^\s*(?:import|export)\s+(?:type\s+)?([^;]*?)\s+from\s+["']([^"']+)["']/gm)) {
    const names = [...(m[1].match(/\{([^}]*)\}/)?.[1] ?? "").split(",")]
      .map((n) => n.trim().replace(/^type\s+/, "").split(/\s+as\s+/)[0])
      .filter((n) => n !== "");
    found.push({ names, from: m[2] });
  }
  return found;
}

/** The module `spec` names from the module at `file`, as a path under src/ without extension. */
function resolve(file: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null;
  const parts = file.split("/").slice(0, -1);
  for (const piece of spec.split("/")) {
    if (piece === "..") parts.pop();
    else if (piece !== ".") parts.push(piece);
  }
  return parts.join("/").replace(/\.(tsx?|mjs)$/, "");
}

const inApi = (file: string) => file.startsWith("api/") || /^screens\/[^/]+(\/[^/]+)*\/api\//.test(file);
const TRANSPORT = new Set(["invoke", "invokeCommand", "invokeWithJsonArgs", "invokeReading"]);
const FRAMEWORK_TRANSPORT = new Set(["invoke", "invokeJsonText", "invokeJsonPieces", "invokeReplyPieces", "commandReplyValue"]);
const mayCallTransport = (file: string) => inApi(file) || file === "lib/command-client.ts" || file.startsWith("framework/");

describe("page layering", () => {
  it("finds the modules it checks", () => {
    expect(Object.keys(page)).toEqual(expect.arrayContaining(["api/accounts.ts", "screens/register/RegisterView.tsx", "lib/command-client.ts"]));
  });

  it("only api/, lib/command-client.ts and framework/ import the transport", () => {
    const offending: string[] = [];
    for (const [file, text] of Object.entries(page)) {
      if (mayCallTransport(file)) continue;
      for (const { names, from } of imports(text)) {
        const target = resolve(file, from);
        const transport = target === "lib/command-client" ? TRANSPORT : target === "framework/core" ? FRAMEWORK_TRANSPORT : null;
        for (const n of names) if (transport?.has(n)) offending.push(`${file}: ${n} from ${from}`);
      }
    }
    expect(offending).toEqual([]);
  });

  it("writes query keys only in api/ files", () => {
    const offending = Object.entries(page)
      .filter(([file]) => !inApi(file))
      .flatMap(([file, text]) => text.split("\n").flatMap((line, i) => (line.includes("queryKey: [") ? [`${file}:${i + 1}`] : [])));
    expect(offending).toEqual([]);
  });

  // The composers: the account view shows the investment and loan screens beside the register,
  // whose rows open the record dialog; Settings shows the import screen in its Import / Export
  // tab; the account manager opens the loan panel and the bank connections.
  const COMPOSERS: Record<string, readonly string[]> = {
    "screens/register/AccountView.tsx": ["investments", "loan"],
    "screens/register/RegisterView.tsx": ["investments"],
    "screens/settings/SettingsView.tsx": ["import"],
    "screens/settings/import-export/ImportExportTab.tsx": ["import"],
    "screens/accounts/AccountManager.tsx": ["loan", "bank"],
  };

  it("no screen area imports another but the composers", () => {
    const offending: string[] = [];
    for (const [file, text] of Object.entries(page)) {
      const area = /^screens\/([^/]+)\//.exec(file)?.[1];
      if (!area) continue;
      for (const { from } of imports(text)) {
        const other = /^screens\/([^/]+)\//.exec(resolve(file, from) ?? "")?.[1];
        if (other && other !== area && !COMPOSERS[file]?.includes(other)) offending.push(`${file} imports ${from}`);
      }
    }
    expect(offending).toEqual([]);
  });
});
