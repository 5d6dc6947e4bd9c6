import { fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./button";
import { Dialog, DialogFrame, type DialogProps } from "./dialog";
import { Field } from "./field";

function open(props: Partial<DialogProps> = {}) {
  const onClose = vi.fn();
  const view = render(
    <Dialog title="Edit Account" onClose={onClose} closeButton {...props}>
      <button type="button">inside</button>
    </Dialog>,
  );
  return { onClose, dialog: screen.getByRole("dialog", { name: "Edit Account" }), ...view };
}

describe("Dialog", () => {
  it("is a modal dialog named by its heading", () => {
    const { dialog } = open({ subtitle: "Checking" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("heading", { name: "Edit Account" }).id).toBe(dialog.getAttribute("aria-labelledby"));
    expect(dialog.textContent).toContain("Checking");
  });

  it("closes on Escape, the close button and an overlay press, not on a press inside", () => {
    const { onClose, dialog } = open();
    fireEvent.mouseDown(screen.getByText("inside"));
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  // Each row: the props, then whether Escape and an overlay press still close.
  const cases: [string, Partial<DialogProps>, boolean][] = [
    ["busy", { busy: true }, false],
    ["without onClose", { onClose: undefined }, false],
    ["not busy", { busy: false }, true],
  ];
  it.each(cases)("%s: Escape and an overlay press close it: %s", (_name, props, closes) => {
    const onClose = vi.fn();
    render(
      <Dialog title="Delete?" onClose={onClose} {...props}>
        body
      </Dialog>,
    );
    const dialog = screen.getByRole("dialog", { name: "Delete?" });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(closes ? 2 : 0);
  });

  it("disables its close button while busy and shows none without onClose", () => {
    const { rerender } = open({ busy: true });
    expect((screen.getByRole("button", { name: "Close" }) as HTMLButtonElement).disabled).toBe(true);
    rerender(
      <Dialog title="Updating" closeButton>
        body
      </Dialog>,
    );
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  it("gives Escape to a dialog opened over another, and an overlay press of the sheet does nothing", () => {
    const under = vi.fn();
    const over = vi.fn();
    render(
      <>
        <Dialog title="Transaction" variant="sheet" onClose={under}>
          sheet
        </Dialog>
        <Dialog title="Discard?" onClose={over}>
          question
        </Dialog>
      </>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect([under.mock.calls.length, over.mock.calls.length]).toEqual([0, 1]);
    fireEvent.mouseDown(screen.getByRole("dialog", { name: "Transaction" }).parentElement!);
    expect(under).not.toHaveBeenCalled();
  });

  it("shows its footer below the content", () => {
    open({ footer: <button type="button">Save</button> });
    const names = screen.getAllByRole("button").map((b) => b.textContent || b.getAttribute("aria-label"));
    expect(names).toEqual(["Close", "inside", "Save"]);
  });

  it("frames a dialog that lays out its own heading: named by its label, held open while not dismissable", () => {
    const onClose = vi.fn();
    const frame = (dismissable: boolean) => (
      <DialogFrame variant="drawer" label="Groceries" onClose={onClose} dismissable={dismissable} testId="drawer">
        <h2>Groceries · March</h2>
      </DialogFrame>
    );
    const { rerender } = render(frame(false));
    const dialog = screen.getByRole("dialog", { name: "Groceries" });
    expect(dialog).toBe(screen.getByTestId("drawer"));
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    rerender(frame(true));
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("Button", () => {
  it("is a plain button unless told otherwise and forwards its ref", () => {
    const ref = createRef<HTMLButtonElement>();
    const onSubmit = vi.fn((e: Event) => e.preventDefault());
    render(
      <form onSubmit={(e) => onSubmit(e.nativeEvent)}>
        <Button ref={ref}>Cancel</Button>
        <Button type="submit" variant="primary">
          Save
        </Button>
      </form>,
    );
    expect(ref.current?.textContent).toBe("Cancel");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSubmit).toHaveBeenCalledOnce();
  });

  it("keeps the caller's classes beside its own", () => {
    render(
      <Button variant="danger" className="mr-auto">
        Delete
      </Button>,
    );
    expect(screen.getByRole("button", { name: "Delete" }).className).toMatch(/ mr-auto$/);
  });
});

describe("Field", () => {
  it("names its control by id or by wrapping it, and marks optional fields", () => {
    render(
      <>
        <Field label="Institution" htmlFor="inst" optional>
          <input id="inst" />
        </Field>
        <Field label="Memo">
          <input />
        </Field>
      </>,
    );
    expect(screen.getByLabelText("Institution (optional)").id).toBe("inst");
    expect(screen.getByLabelText("Memo").tagName).toBe("INPUT");
  });
});
