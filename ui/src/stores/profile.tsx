import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { getPetProfile, savePetProfile, type PetProfile, type PetProfileInput } from "@/data";
import { joinPath, tempDir, writeFile } from "@/platform/fs";
import { call } from "@/platform/commands";
import { errorText } from "@/lib/error-text";
import { useLoad, valueOr } from "@/lib/use-load";

export const STILL_STARTING = "HoundLog is still starting up. Please wait a moment and refresh.";
const STARTUP_ATTEMPTS = 20;
const STARTUP_RETRY_MS = 500;

export interface ProfileStore {
  profile: PetProfile | null;
  photoUrl: string | null;
  loading: boolean;
  error: string | null;
  save: (input: PetProfileInput) => Promise<PetProfile>;
  savePhoto: (dataUrl: string) => Promise<void>;
  loadPhoto: () => Promise<void>;
}

/** The dog's name as every screen shows it. */
export function displayName(profile: PetProfile | null | undefined): string {
  return profile?.name || "your pup";
}

/** A start-up failure that came from the bridge itself means the core is not up yet. */
export function startupErrorText(failure: unknown): string {
  const text = errorText(failure, "Unknown error");
  return /invoke|bridge/i.test(text) ? STILL_STARTING : text;
}

export function dataUrlToBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(",");
  const header = dataUrl.slice(0, comma);
  const body = dataUrl.slice(comma + 1);
  if (header.endsWith(";base64")) {
    const binary = atob(body);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  return new TextEncoder().encode(decodeURIComponent(body));
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const ProfileContext = createContext<ProfileStore | null>(null);

export function ProfileProvider({ children }: { children: ReactNode }) {
  const [photoUrl, setPhotoUrl] = useState<string | null>(null);
  const photoUrlRef = useRef<string | null>(null);
  const alive = useRef(true);

  const loadPhoto = useCallback(async () => {
    try {
      const bytes = await call("read_pet_photo");
      if (!bytes || !alive.current) return;
      const url = URL.createObjectURL(new Blob([Uint8Array.from(bytes)], { type: "image/jpeg" }));
      if (photoUrlRef.current) URL.revokeObjectURL(photoUrlRef.current);
      photoUrlRef.current = url;
      setPhotoUrl(url);
    } catch {
      // No photo yet, or the photo store is unavailable: the placeholder stays.
    }
  }, []);

  const stored = useLoad(
    async (signal) => {
      // The database may still be opening while the native core starts. The
      // first read that answers is the profile: the first screen waits for it,
      // so it is not read a second time. Once the attempts are spent, one more
      // read gives the failure its own text.
      const found = (row: PetProfile | null) => {
        if (row && !signal.aborted) void loadPhoto();
        return row;
      };
      for (let attempt = 0; attempt < STARTUP_ATTEMPTS && !signal.aborted; attempt++) {
        try {
          return found(await getPetProfile());
        } catch {
          await sleep(STARTUP_RETRY_MS);
        }
      }
      if (signal.aborted) return null;
      try {
        return found(await getPetProfile());
      } catch (failure) {
        if (!signal.aborted) console.error("Pet profile load failed:", failure);
        throw failure;
      }
    },
    [loadPhoto],
  );
  const profile = valueOr(stored, null);
  const loading = stored.status === "loading";
  const error = stored.status === "failed" ? startupErrorText(stored.error) : null;
  const setProfile = stored.set;

  // The profile read at start-up goes stale once the Telemetry tab changes
  // the consent; an edit of the dog's details must not write that copy back.
  // Consent is given with the first named profile (onboarding) and changed
  // only by the Telemetry tab afterwards.
  const namedRef = useRef(false);
  namedRef.current = Boolean(profile?.name);
  const save = useCallback(async (input: PetProfileInput) => {
    const { telemetry_enabled, ...details } = input;
    const row = await savePetProfile(namedRef.current ? details : { ...details, telemetry_enabled });
    setProfile(row);
    return row;
  }, []);

  const savePhoto = useCallback(
    async (dataUrl: string) => {
      const path = joinPath(await tempDir(), `houndlog-photo-${Date.now()}.jpg`);
      await writeFile(path, dataUrlToBytes(dataUrl));
      await call("save_pet_photo", { sourcePath: path });
      await loadPhoto();
    },
    [loadPhoto],
  );

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(
    () => () => {
      if (photoUrlRef.current) URL.revokeObjectURL(photoUrlRef.current);
    },
    [],
  );

  const value = useMemo(
    () => ({ profile, photoUrl, loading, error, save, savePhoto, loadPhoto }),
    [profile, photoUrl, loading, error, save, savePhoto, loadPhoto],
  );
  return <ProfileContext.Provider value={value}>{children}</ProfileContext.Provider>;
}

export function useProfile(): ProfileStore {
  const store = useContext(ProfileContext);
  if (!store) throw new Error("useProfile outside ProfileProvider");
  return store;
}
