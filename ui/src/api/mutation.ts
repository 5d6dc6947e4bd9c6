// What a screen adds to a resource's write: its own message or state change, run before the
// write's refresh (on success) and beside it (on error or settle).
import type { UseMutationOptions } from "@tanstack/react-query";

export type MutationCallbacks<TData, TVars> = Pick<UseMutationOptions<TData, Error, TVars>, "onSuccess" | "onError" | "onSettled">;
