import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// A loaded machine can take over a second to transform a lazily imported
// module; the one-second default makes such waits flaky there.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
});
