// The real updater: the native updater, process and app services.
import { appVersion, checkForUpdate, downloadAndInstall, restartApp } from "@/platform/updater";
import type { Updater } from "./update-models";

export const nativeUpdater: Updater = {
  check: checkForUpdate,
  downloadAndInstall,
  restart: restartApp,
  version: appVersion,
};
