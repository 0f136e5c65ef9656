// The login session, kept in local storage under "radu-auth" as
// {"state": {"token", "user", "isAuthenticated"}, "version": 0}.
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { kAuthStorageKey } from "../api/client";
import type { UserInfo } from "../api/records";

export interface AuthState {
  token: string | null;
  user: UserInfo | null;
  isAuthenticated: boolean;
  setAuth: (token: string, user: UserInfo) => void;
  clearAuth: () => void;
  setUser: (user: UserInfo) => void;
}

export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      token: null,
      user: null,
      isAuthenticated: false,
      setAuth: (token, user) => set({ token, user, isAuthenticated: true }),
      clearAuth: () => set({ token: null, user: null, isAuthenticated: false }),
      setUser: (user) => set({ user }),
    }),
    {
      name: kAuthStorageKey,
      version: 0,
      storage: createJSONStorage(() => window.localStorage),
      partialize: (s) => ({ token: s.token, user: s.user, isAuthenticated: s.isAuthenticated }),
    },
  ),
);
