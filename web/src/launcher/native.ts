// The launcher's native commands, each refused outside the desktop window.
import { invokeDesktopCommand } from "../bridge";
import type { LaunchCheck, PlayArguments, ProcessProbe, Progress, RuntimeStatus, SessionView } from "./shapes";

export const launcherCommands = {
  status: () => invokeDesktopCommand<RuntimeStatus>("runtime_status", {}),
  prepare: () => invokeDesktopCommand<RuntimeStatus>("runtime_prepare", {}),
  install: () => invokeDesktopCommand<RuntimeStatus>("runtime_install", {}),
  saveRam: (ramMb: number) => invokeDesktopCommand<RuntimeStatus>("runtime_save_ram", { ramMb }),
  installProgress: () => invokeDesktopCommand<Progress>("runtime_install_progress", {}),
  play: (args: PlayArguments) => invokeDesktopCommand<SessionView>("runtime_play", { ...args }),
  launchCheck: () => invokeDesktopCommand<LaunchCheck>("runtime_launch_check", {}),
  javaProbe: () => invokeDesktopCommand<ProcessProbe>("runtime_java_probe", {}),
  sessionStart: (fail: boolean) => invokeDesktopCommand<SessionView>("runtime_session_start", { fail }),
  sessionStatus: () => invokeDesktopCommand<SessionView>("runtime_session_status", {}),
  sessionStop: () => invokeDesktopCommand<SessionView>("runtime_session_stop", {}),
  selectedVersion: (slug: string) => invokeDesktopCommand<string | null>("runtime_selected_version", { slug }),
};
