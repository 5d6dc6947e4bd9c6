import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ErrorBox, type ErrorBoxVariant } from "./ErrorBox";

describe("ErrorBox", () => {
  // Each row: the look, the element it is drawn as and the text a person reads.
  const cases: [ErrorBoxVariant, string, string][] = [
    ["box", "DIV", "Wrong password"],
    ["line", "P", "Error: Wrong password"],
    ["danger", "DIV", "Error: Wrong password"],
    ["form", "DIV", "Wrong password"],
  ];
  it.each(cases)("%s: an alert drawn as %s reading %j", (variant, tag, text) => {
    render(<ErrorBox text="Wrong password" variant={variant} />);
    const box = screen.getByRole("alert");
    expect([box.tagName, box.textContent]).toEqual([tag, text]);
  });

  it("draws nothing without a text", () => {
    const { container } = render(
      <>
        <ErrorBox text={null} variant="line" />
        <ErrorBox text="" />
      </>,
    );
    expect(container.innerHTML).toBe("");
  });
});
