// Requests of the server catalog, the partner portal and the administration.
import { bearer, errorField, JSON_TYPE, send, type Json } from "../api/client";

/** A catalog failure keeps the HTTP status and the parsed body for its callers. */
export interface CatalogFailure extends Error {
  status: number;
  data: unknown;
}

export interface CatalogOptions {
  method?: string;
  body?: string;
  signal?: AbortSignal;
  headers?: Record<string, string>;
}

function catalogTimeout(path: string): number {
  return path.includes("/modrinth") || path.startsWith("/admin/releases/") ? 120_000 : 15_000;
}

export function catalogRequest<T = Json>(token: string, path: string, options: CatalogOptions = {}): Promise<T> {
  const { signal, headers, ...rest } = options;
  const merged: Record<string, string> = {
    ...(token ? bearer(token) : {}),
    ...(rest.body !== undefined ? JSON_TYPE : {}),
    ...headers,
  };
  return send(
    {
      path: `/brivel${path}`,
      init: { ...rest, cache: "no-store", headers: merged },
      timeoutMs: signal ? undefined : catalogTimeout(path),
      signals: [signal],
    },
    async (response) => {
      const data: unknown = await response.json();
      if (!response.ok) {
        throw Object.assign(new Error(errorField(data) || "Request failed"), { status: response.status, data }) as CatalogFailure;
      }
      return data as T;
    },
  );
}
