// Sign-in, the current user and the session restore.
import { firstLaunchSignedIn, serverStatus, type ServerStatus } from "../desktop/bridge";
import { publishServerStatus } from "../stores/server";
import { useAuthStore } from "../stores/auth";
import { ApiError, apiClient, ensureApiAddress, setApiPort, unwrapResponse } from "./client";
import type { LoginResponse, UserInfo } from "./records";

export async function login(username: string, password: string): Promise<LoginResponse> {
  const body = await apiClient.post("/api/v1/auth/login", { username, password });
  return unwrapResponse<LoginResponse>(body, true);
}

export async function currentUser(): Promise<UserInfo> {
  return unwrapResponse<UserInfo>(await apiClient.get("/api/v1/auth/me"), true);
}

// Checks a stored session once per page load: without a token there is nothing to check;
// with the server stopped, or running but not answering, the stored session stays (the
// first answered request checks it: a refused token ends it then); otherwise the server
// decides.
export async function restoreSession(): Promise<void> {
  const { token, isAuthenticated, setAuth, clearAuth } = useAuthStore.getState();
  if (!token) {
    if (isAuthenticated) clearAuth();
    return;
  }
  try {
    const status = await ensureApiAddress();
    if (!status.running) return;
    const user = await currentUser();
    setAuth(token, user);
  } catch (error) {
    if (error instanceof ApiError && (error.kind === "network" || error.kind === "timeout")) return;
    clearAuth();
  }
}

export type SignInOutcome =
  | { kind: "signed-in"; user: UserInfo }
  | { kind: "server-not-running"; status: ServerStatus | null }
  | { kind: "failed"; error: unknown };

export async function signIn(username: string, password: string): Promise<SignInOutcome> {
  try {
    const status = await serverStatus();
    publishServerStatus(status);
    if (!status || status.running !== true) return { kind: "server-not-running", status: status ?? null };
    setApiPort(status.api_port);
    const answer = await login(username, password);
    useAuthStore.getState().setAuth(answer.token, answer.user);
    // The first launch's notice stays until the sign-in that uses it; a desktop that does not
    // know the call (or no desktop) changes nothing.
    firstLaunchSignedIn(username, password).catch(() => {});
    return { kind: "signed-in", user: answer.user };
  } catch (error) {
    return { kind: "failed", error };
  }
}
