import { createContext, useContext } from "react";

/** The hub token of the session, or the empty text while signed out. */
export const HubTokenContext = createContext("");

export type Profile = Record<string, unknown>;

export interface CurrentUser extends Profile {
  logout(): void;
  busy: boolean;
}

export const CurrentUserContext = createContext<CurrentUser | null>(null);

export function useHubToken(): string {
  return useContext(HubTokenContext);
}

export function useCurrentUser(): CurrentUser | null {
  return useContext(CurrentUserContext);
}
