import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ContextMenu } from "./ContextMenu";
import { useContextMenu } from "./useContextMenu";

function Rows({ onEdit }: { onEdit: (row: string) => void }) {
  const { menu, open, close, action } = useContextMenu<string>();
  return (
    <>
      <button type="button" onClick={(e) => open("rent", 10, 10, e.currentTarget)}>
        More
      </button>
      <div data-testid="row" onContextMenu={(e) => open("rent", e.clientX, e.clientY)}>
        rent
      </div>
      <input aria-label="elsewhere" />
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={close}
          items={[
            { label: `Edit ${menu.target}`, action: action(() => onEdit(document.activeElement?.textContent ?? "")) },
            { label: "Other", action: () => undefined },
          ]}
        />
      ) : null}
    </>
  );
}

const frames = () => act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));

describe("useContextMenu", () => {
  it("gives the focus back to the control that opened the menu, before an entry's action and on closing", async () => {
    const onEdit = vi.fn();
    render(<Rows onEdit={onEdit} />);
    const more = screen.getByRole("button", { name: "More" });
    more.focus();
    fireEvent.click(more);
    await frames();
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Edit rent" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit rent" }));
    expect(onEdit).toHaveBeenCalledWith("More");
    expect(document.activeElement).toBe(more);

    fireEvent.click(more);
    await frames();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(more);
  });

  it("leaves a focus the person moved elsewhere where it is", async () => {
    render(<Rows onEdit={() => undefined} />);
    const more = screen.getByRole("button", { name: "More" });
    fireEvent.click(more);
    await frames();
    const elsewhere = screen.getByRole("textbox", { name: "elsewhere" });
    elsewhere.focus();
    fireEvent.mouseDown(elsewhere);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(elsewhere);
  });
});
