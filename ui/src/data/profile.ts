import { getDatabase } from "./database";
import type { PetProfile, PetProfileInput } from "./types";

const SELECT_PROFILE = "SELECT * FROM pet_profile WHERE id = 1";

export async function getPetProfile(): Promise<PetProfile | null> {
  const db = await getDatabase();
  const rows = await db.select<PetProfile>(SELECT_PROFILE);
  return rows[0] ?? null;
}

/**
 * Creates or replaces row 1; `created_at` keeps the first write's time.
 * Without `telemetry_enabled` the stored consent stays as it is (off for a new row).
 */
export async function savePetProfile(profile: PetProfileInput): Promise<PetProfile> {
  const db = await getDatabase();
  await db.execute(
    "INSERT INTO pet_profile (id, name, breed, birthdate, photo_path, telemetry_enabled, updated_at) " +
      "VALUES (1, $1, $2, $3, $4, COALESCE($5, 0), datetime('now')) " +
      "ON CONFLICT(id) DO UPDATE SET name = $1, breed = $2, birthdate = $3, photo_path = $4, " +
      "telemetry_enabled = COALESCE($5, telemetry_enabled), updated_at = datetime('now')",
    [
      profile.name,
      profile.breed ?? null,
      profile.birthdate ?? null,
      profile.photo_path ?? null,
      profile.telemetry_enabled === undefined ? null : profile.telemetry_enabled ? 1 : 0,
    ],
  );
  const rows = await db.select<PetProfile>(SELECT_PROFILE);
  return rows[0];
}

export async function setTelemetryEnabled(enabled: boolean): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE pet_profile SET telemetry_enabled = $1, updated_at = datetime('now') WHERE id = 1", [
    enabled ? 1 : 0,
  ]);
}

export async function isTelemetryEnabled(): Promise<boolean> {
  const profile = await getPetProfile();
  return profile !== null && profile.telemetry_enabled === 1;
}
