import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderWithQueryClient } from "../../test-support/commands";
import { CategoryPicker } from "./CategoryPicker";
import { ContextMenu } from "./ContextMenu";
import { PayeeInput, type PayeeSuggestion } from "./PayeeInput";
import { SavedAsHint } from "./SavedAsHint";
import { StatusBadge } from "./StatusBadge";

const CATS = [
  { id: 1, name: "Food", parentId: null, fullPath: "Food" },
  { id: 2, name: "Groceries", parentId: 1, fullPath: "Food:Groceries" },
  { id: 3, name: "Auto", parentId: null, fullPath: "Auto" },
];

async function frames(n = 4) {
  for (let i = 0; i < n; i++) await act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
}

function Harness({ onChange = () => {} }: { onChange?: (id: number | null) => void }) {
  const [value, setValue] = useState<number | null>(null);
  return (
    <CategoryPicker
      categories={CATS}
      value={value}
      onChange={(id) => {
        setValue(id);
        onChange(id);
      }}
      emptyLabel="(none)"
      ariaLabel="Category"
    />
  );
}

describe("CategoryPicker", () => {
  it("opens on a typed letter with that letter as the search, and picks with Enter", async () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const button = screen.getByRole("button", { name: "Category" });
    fireEvent.keyDown(button, { key: "g" });
    const search = screen.getByPlaceholderText("Search categories...") as HTMLInputElement;
    expect(search.value).toBe("g");
    await frames();
    expect(document.activeElement).toBe(search);
    // Food is shown for its child; Groceries is the first direct match and becomes active.
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Food", "Groceries"]);
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("Groceries");
    fireEvent.keyDown(search, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith(2);
    expect(screen.queryByPlaceholderText("Search categories...")).toBeNull();
    expect(button.textContent).toContain("Food:Groceries");
    expect(document.activeElement).toBe(button);
  });

  it("keeps Escape to itself so a surrounding editor stays open", async () => {
    const editorEscape = vi.fn();
    const onWindowKey = (e: KeyboardEvent) => e.key === "Escape" && editorEscape();
    window.addEventListener("keydown", onWindowKey);
    render(
      <div onKeyDown={(e) => e.key === "Escape" && editorEscape()}>
        <Harness />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Category" }));
    const search = screen.getByPlaceholderText("Search categories...");
    fireEvent.keyDown(search, { key: "Escape" });
    expect(screen.queryByPlaceholderText("Search categories...")).toBeNull();
    expect(editorEscape).not.toHaveBeenCalled();
    window.removeEventListener("keydown", onWindowKey);
  });

  it("offers the clear row and picks null from it; a press outside closes the list", () => {
    const onChange = vi.fn();
    render(
      <>
        <Harness onChange={onChange} />
        <p>outside</p>
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Category" }));
    fireEvent.click(screen.getByText("(none)"));
    expect(onChange).toHaveBeenCalledWith(null);
    fireEvent.click(screen.getByRole("button", { name: "Category" }));
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(screen.queryByPlaceholderText("Search categories...")).toBeNull();
  });
});

const SUGGESTIONS: PayeeSuggestion[] = [
  { payee: "ACME", categoryId: 1, categoryName: "Food", lastAmount: -12.5, lastMemo: "lunch" },
  { payee: "Acme Hardware", categoryId: null, categoryName: null, lastAmount: 40, lastMemo: null },
];

function PayeeHarness({ onKeyDown, onSelect }: { onKeyDown: (key: string) => void; onSelect: (s: PayeeSuggestion) => void }) {
  const [value, setValue] = useState("");
  return <PayeeInput value={value} onChange={setValue} onSelectSuggestion={onSelect} onKeyDown={(e) => onKeyDown(e.key)} ariaLabel="Payee" />;
}

describe("PayeeInput", () => {
  let queries: string[] = [];
  beforeEach(() => {
    queries = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        const body = JSON.parse(String(init.body));
        queries.push(`${body.query}/${body.limit}`);
        return new Response(JSON.stringify({ ok: SUGGESTIONS }), { status: 200 });
      }),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it("asks after the text rests, shows signed amounts, and passes Enter on when the typed text is the suggestion", async () => {
    const keys: string[] = [];
    const picked: PayeeSuggestion[] = [];
    renderWithQueryClient(<PayeeHarness onKeyDown={(k) => keys.push(k)} onSelect={(s) => picked.push(s)} />);
    const input = screen.getByRole("textbox", { name: "Payee" }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: "Acme" } });
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(queries).toEqual(["Acme/8"]);
    const list = await screen.findByTestId("payee-suggestions");
    expect(list.textContent).toContain("-12.50");
    expect(list.textContent).toContain("Food");

    fireEvent.keyDown(input, { key: "Enter" });
    expect(keys).toEqual(["Enter"]);
    expect(picked).toEqual([]);

    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Tab" });
    expect(picked.map((s) => s.payee)).toEqual(["Acme Hardware"]);
    expect(input.value).toBe("Acme Hardware");
    expect(screen.queryByTestId("payee-suggestions")).toBeNull();
  });

  it("asks nothing for fewer than two characters", async () => {
    renderWithQueryClient(<PayeeHarness onKeyDown={() => {}} onSelect={() => {}} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Payee" }), { target: { value: " A " } });
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(queries).toEqual([]);
  });
});

describe("small widgets", () => {
  it("ContextMenu runs an item then closes, skips disabled items and closes on Escape", () => {
    const onClose = vi.fn();
    const run = vi.fn();
    const skipped = vi.fn();
    render(
      <ContextMenu
        x={5}
        y={5}
        onClose={onClose}
        items={[{ label: "Duplicate", action: run }, { separator: true }, { label: "Delete", action: skipped, disabled: true, danger: true }]}
      />,
    );
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(skipped).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("menuitem", { name: "Duplicate" }));
    expect(run).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("StatusBadge and SavedAsHint", () => {
    const { container } = render(
      <>
        <StatusBadge status="cleared" size="md" />
        <StatusBadge status="reconciled" />
        <SavedAsHint raw="2023-02-29" />
        <SavedAsHint raw="2024-02-29" />
        <SavedAsHint raw={null} />
      </>,
    );
    expect(screen.getByRole("img", { name: "Cleared" }).textContent).toBe("C");
    expect(screen.getByRole("img", { name: "Cleared" }).style.width).toBe("16px");
    expect(screen.getByRole("img", { name: "Uncleared" }).textContent).toBe("");
    expect(container.textContent).toContain('Saved as "2023-02-29"');
    expect(container.textContent).not.toContain("2024-02-29");
  });
});
