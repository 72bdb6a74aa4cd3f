// The page's side of the seventeen commands against the contract that the native build writes from its
// dispatcher table and record writers (build/dev/command-contract.json, or the file BRIVEL_COMMAND_CONTRACT
// names): the shapes declared in commands.ts, what its functions send, and what the browser suites' fake shell
// reads and answers.
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { hubShellHandlers } from "../e2e/fakeHubShell.mjs";
import { fakeRuntime } from "../e2e/fakeRuntime.mjs";
import { DESKTOP_REQUIRED } from "../src/native/bridge";
import * as native from "../src/native/commands";
import { fakeNative } from "./fakes";

interface ContractArgument {
  key: string;
  type: "string" | "boolean" | "u32";
  optional: boolean;
}
interface ContractField {
  key: string;
  type: "string" | "number" | "boolean" | "object";
  nullable: boolean;
  fields?: ContractField[];
}
interface ContractCommand {
  name: string;
  immediate: boolean;
  arguments: ContractArgument[];
  /** A record's name, or "string or null", "null", "none". */
  answer: string;
}
interface Contract {
  commands: ContractCommand[];
  records: Record<string, ContractField[]>;
}

const CONTRACT_PATH =
  process.env.BRIVEL_COMMAND_CONTRACT ?? resolve(__dirname, "../../build/dev/command-contract.json");

let loaded: Contract | undefined;
/** Fails, never skips, without the file: the native build writes it before the page's suites run. */
function contract(): Contract {
  if (!existsSync(CONTRACT_PATH)) {
    throw new Error(
      `no command contract at ${CONTRACT_PATH}: build the native side first (cmake --build build/dev --target command_contract)`,
    );
  }
  loaded ??= JSON.parse(readFileSync(CONTRACT_PATH, "utf8")) as Contract;
  return loaded;
}

function command(name: string): ContractCommand {
  const found = contract().commands.find((c) => c.name === name);
  if (!found) throw new Error(`${name} is not a command of the dispatcher`);
  return found;
}

const ARGUMENT_TYPE = { string: "string", boolean: "boolean", u32: "number" } as const;

// ---- the shapes commands.ts declares, read from its source ----

/** A declared type reduced to what JSON carries: base type, null allowed, fields of an object. */
interface Shape {
  type: string;
  nullable: boolean;
  fields?: FieldShape[];
}
interface FieldShape extends Shape {
  key: string;
  optional: boolean;
}

const source = ts.createSourceFile(
  "commands.ts",
  readFileSync(resolve(__dirname, "../src/native/commands.ts"), "utf8"),
  ts.ScriptTarget.Latest,
);
const declarations = new Map<string, ts.InterfaceDeclaration | ts.TypeAliasDeclaration>();
source.forEachChild((node) => {
  if (ts.isInterfaceDeclaration(node) || ts.isTypeAliasDeclaration(node)) declarations.set(node.name.text, node);
});

function membersOf(members: readonly ts.TypeElement[]): FieldShape[] {
  return members.filter(ts.isPropertySignature).map((member) => ({
    key: (member.name as ts.Identifier).text,
    optional: member.questionToken !== undefined,
    ...shapeOf(member.type!),
  }));
}

function shapeOf(node: ts.TypeNode): Shape {
  if (ts.isUnionTypeNode(node)) {
    const parts = node.types.map(shapeOf);
    const nonNull = parts.filter((part) => part.type !== "null");
    const types = new Set(nonNull.map((part) => part.type));
    if (types.size > 1) return { type: [...types].join(" | "), nullable: false };
    if (nonNull.length === 0) return { type: "null", nullable: true };
    return { ...nonNull[0], nullable: nonNull.length < parts.length || nonNull.some((part) => part.nullable) };
  }
  if (ts.isLiteralTypeNode(node)) {
    if (node.literal.kind === ts.SyntaxKind.NullKeyword) return { type: "null", nullable: true };
    if (ts.isStringLiteral(node.literal)) return { type: "string", nullable: false };
  }
  if (node.kind === ts.SyntaxKind.StringKeyword) return { type: "string", nullable: false };
  if (node.kind === ts.SyntaxKind.NumberKeyword) return { type: "number", nullable: false };
  if (node.kind === ts.SyntaxKind.BooleanKeyword) return { type: "boolean", nullable: false };
  if (ts.isTypeLiteralNode(node)) return { type: "object", nullable: false, fields: membersOf(node.members) };
  if (ts.isTypeReferenceNode(node) && ts.isIdentifier(node.typeName)) {
    const name = node.typeName.text;
    // Record<string, never>: an object without keys.
    if (name === "Record") return { type: "object", nullable: false, fields: [] };
    const declaration = declarations.get(name);
    if (declaration && ts.isInterfaceDeclaration(declaration)) {
      return { type: "object", nullable: false, fields: membersOf(declaration.members) };
    }
    if (declaration) return shapeOf(declaration.type);
  }
  return { type: `unknown (${node.getText(source)})`, nullable: false };
}

function declaredCommands(): Map<string, { args: FieldShape[]; answer: Shape }> {
  const shapes = declarations.get("CommandShapes") as ts.InterfaceDeclaration;
  return new Map(
    membersOf(shapes.members).map((member) => {
      const parts = new Map(member.fields!.map((field) => [field.key, field]));
      const { type, nullable, fields } = parts.get("answer")!;
      return [member.key, { args: parts.get("args")!.fields!, answer: { type, nullable, ...(fields ? { fields } : {}) } }];
    }),
  );
}

/** The contract's record in the declared form: a required key, its JSON type, null allowed. */
function recordShape(fields: ContractField[]): FieldShape[] {
  return fields.map((field) => ({
    key: field.key,
    optional: false,
    type: field.type,
    nullable: field.nullable,
    ...(field.fields ? { fields: recordShape(field.fields) } : {}),
  }));
}

function answerShape(answer: string): Shape {
  if (answer === "string or null") return { type: "string", nullable: true };
  // A command that is never answered is declared as answering null.
  if (answer === "null" || answer === "none") return { type: "null", nullable: true };
  return { type: "object", nullable: false, fields: recordShape(contract().records[answer]) };
}

/** Fields compared by key, whatever order they are declared in. */
function byKey(shape: Shape): Shape {
  if (!shape.fields) return shape;
  const fields = [...shape.fields].sort((a, b) => a.key.localeCompare(b.key)).map((field) => byKey(field) as FieldShape);
  return { ...shape, fields };
}

describe("commands.ts against the command contract", () => {
  it("declares exactly the dispatcher's commands", () => {
    expect([...declaredCommands().keys()].sort()).toEqual(contract().commands.map((c) => c.name).sort());
  });

  it("declares each command's argument keys with their types and optionality", () => {
    for (const [name, declared] of declaredCommands()) {
      const expected = command(name).arguments.map((arg) => ({
        key: arg.key,
        type: ARGUMENT_TYPE[arg.type],
        // `?` or `| null`: both mean absent to the dispatcher.
        absentAllowed: arg.optional,
      }));
      const actual = declared.args.map((arg) => ({ key: arg.key, type: arg.type, absentAllowed: arg.optional || arg.nullable }));
      const sorted = (list: { key: string }[]) => [...list].sort((a, b) => a.key.localeCompare(b.key));
      expect({ name, args: sorted(actual) }).toEqual({ name, args: sorted(expected) });
    }
  });

  it("declares each command's answer with the keys, types and nulls of the native record", () => {
    for (const [name, declared] of declaredCommands()) {
      expect({ name, answer: byKey(declared.answer) }).toEqual({ name, answer: byKey(answerShape(command(name).answer)) });
    }
  });
});

// ---- what the functions send ----

interface CommandCase {
  fn: keyof typeof native;
  call: () => Promise<unknown>;
  /** Refused at once outside the desktop window instead of reaching the missing bridge. */
  desktopOnly: boolean;
}

const TOKEN = "c".repeat(64);

const cases: CommandCase[] = [
  { fn: "loadHubSession", call: () => native.loadHubSession(), desktopOnly: false },
  { fn: "saveHubSession", call: () => native.saveHubSession(TOKEN), desktopOnly: false },
  { fn: "saveHubSession", call: () => native.saveHubSession(null), desktopOnly: false },
  { fn: "forgetHubSession", call: () => native.forgetHubSession(TOKEN), desktopOnly: false },
  { fn: "checkHubUpdate", call: () => native.checkHubUpdate(), desktopOnly: false },
  { fn: "installHubUpdate", call: () => native.installHubUpdate("0.2.0"), desktopOnly: false },
  { fn: "runtimeStatus", call: () => native.runtimeStatus(), desktopOnly: true },
  { fn: "runtimePrepare", call: () => native.runtimePrepare(), desktopOnly: true },
  { fn: "runtimeInstall", call: () => native.runtimeInstall(), desktopOnly: true },
  { fn: "runtimeInstallProgress", call: () => native.runtimeInstallProgress(), desktopOnly: false },
  { fn: "runtimeSaveRam", call: () => native.runtimeSaveRam(6144), desktopOnly: true },
  { fn: "runtimeSelectedVersion", call: () => native.runtimeSelectedVersion("kormeda"), desktopOnly: false },
  { fn: "runtimePlay", call: () => native.runtimePlay({ session: TOKEN }), desktopOnly: true },
  {
    fn: "runtimePlay",
    call: () => native.runtimePlay({ session: TOKEN, managedOstrale: true, installedProfile: false, serverSlug: "kormeda" }),
    desktopOnly: true,
  },
  { fn: "runtimeJavaProbe", call: () => native.runtimeJavaProbe(), desktopOnly: true },
  { fn: "runtimeLaunchCheck", call: () => native.runtimeLaunchCheck(), desktopOnly: true },
  { fn: "runtimeSessionStart", call: () => native.runtimeSessionStart(true), desktopOnly: true },
  { fn: "runtimeSessionStatus", call: () => native.runtimeSessionStatus(), desktopOnly: false },
  { fn: "runtimeSessionStop", call: () => native.runtimeSessionStop(), desktopOnly: true },
];

function jsonType(value: unknown): string {
  if (value === null) return "null";
  if (Number.isInteger(value)) return "u32";
  return typeof value;
}

/** What is wrong with an argument object sent for `name`; empty when it fits the dispatcher's table. */
function argumentProblems(name: string, args: Record<string, unknown>): string[] {
  const table = command(name).arguments;
  const problems = Object.keys(args)
    .filter((key) => !table.some((arg) => arg.key === key))
    .map((key) => `${key} is not an argument of ${name}`);
  for (const arg of table) {
    const value = args[arg.key];
    if (value === undefined || value === null) {
      if (!arg.optional) problems.push(`${name} needs ${arg.key}`);
    } else if (jsonType(value) !== arg.type) {
      problems.push(`${arg.key} of ${name} is ${jsonType(value)}, not ${arg.type}`);
    }
  }
  return problems;
}

describe("native commands", () => {
  it("has a case for every function commands.ts exports", () => {
    const functions = Object.entries(native).filter(([, value]) => typeof value === "function").map(([fn]) => fn);
    expect([...new Set(cases.map((c) => c.fn))].sort()).toEqual(functions.sort());
  });

  it("calls every command of the dispatcher", async () => {
    const sent = new Set<string>();
    for (const { call } of cases) {
      const shell = fakeNative();
      window.__BRIVEL_INTERNALS__ = {
        invoke: (name, args) => {
          shell.calls.push({ command: name, args });
          return Promise.resolve(null);
        },
      };
      await call();
      shell.calls.forEach((c) => sent.add(c.command));
    }
    expect([...sent].sort()).toEqual(contract().commands.map((c) => c.name).sort());
  });

  it.each(cases)("$fn sends one command with the dispatcher's argument keys and resolves with the answer", async ({ call }) => {
    const shell = fakeNative();
    const answer = { answered: true };
    window.__BRIVEL_INTERNALS__ = {
      invoke: (name, args) => {
        shell.calls.push({ command: name, args });
        return Promise.resolve(answer);
      },
    };
    await expect(call()).resolves.toBe(answer);
    expect(shell.calls).toHaveLength(1);
    const [{ command: name, args }] = shell.calls;
    expect(argumentProblems(name, args as Record<string, unknown>)).toEqual([]);
  });

  it.each(cases)("$fn passes its rejection message on unchanged", async ({ call }) => {
    const shell = fakeNative();
    window.__BRIVEL_INTERNALS__ = {
      invoke: (name, args) => {
        shell.calls.push({ command: name, args });
        return Promise.reject(native.RUNTIME_BUSY);
      },
    };
    await expect(call()).rejects.toBe("runtime_busy");
  });

  it.each(cases.filter((c) => c.desktopOnly))("$fn is refused at once outside the desktop window", async ({ call }) => {
    const failure = await call().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(DESKTOP_REQUIRED);
  });

  it.each(cases.filter((c) => !c.desktopOnly))("$fn reaches the bridge outside the desktop window too", async ({ call }) => {
    await expect(call()).rejects.toBeInstanceOf(TypeError);
  });
});

// ---- the browser suites' fake shell ----

type FakeHandler = (args: Record<string, unknown>) => unknown;

/** A fresh fake shell per call, with the test release installed so that probes, checks and tests may run. */
function fakeShellHandler(name: string): FakeHandler {
  const runtime = fakeRuntime({ heartbeatMs: 1_000, stepMs: 0, stopGraceMs: 0, probeMs: 0 }) as unknown as {
    status: { installedVersion: string | null };
    handlers: Record<string, FakeHandler>;
  };
  runtime.status.installedVersion = "1.0.4";
  const handlers: Record<string, FakeHandler> = {
    ...runtime.handlers,
    ...(hubShellHandlers({ storedToken: null, updateOffer: null }) as unknown as Record<string, FakeHandler>),
  };
  return handlers[name];
}

/** An argument object that the dispatcher accepts, which records the keys the handler reads. */
function watchedArguments(name: string) {
  const values = Object.fromEntries(
    command(name).arguments.map((arg) => [arg.key, arg.type === "u32" ? 4096 : arg.type === "boolean" ? false : TOKEN]),
  );
  const read = new Set<string>();
  const args = new Proxy(values, {
    get(target, key, receiver) {
      if (typeof key === "string") read.add(key);
      return Reflect.get(target, key, receiver);
    },
  });
  return { args, read };
}

function valueProblems(where: string, value: unknown, shape: Shape): string[] {
  if (value === null) return shape.nullable ? [] : [`${where} is null`];
  if (shape.type === "null") return [`${where} is ${JSON.stringify(value)}, not null`];
  const type = typeof value === "object" ? "object" : typeof value;
  if (type !== shape.type) return [`${where} is ${type}, not ${shape.type}`];
  if (!shape.fields) return [];
  const record = value as Record<string, unknown>;
  const keys = shape.fields.map((field) => field.key);
  return [
    ...Object.keys(record).filter((key) => !keys.includes(key)).map((key) => `${where}.${key} is not in the record`),
    ...shape.fields.flatMap((field) =>
      field.key in record ? valueProblems(`${where}.${field.key}`, record[field.key], field) : [`${where}.${field.key} is missing`],
    ),
  ];
}

describe("the fake shell against the command contract", () => {
  it("answers every command of the dispatcher", () => {
    const missing = contract().commands.filter((c) => typeof fakeShellHandler(c.name) !== "function").map((c) => c.name);
    expect(missing).toEqual([]);
  });

  it("reads only the dispatcher's argument keys and answers the native record", async () => {
    for (const { name, answer } of contract().commands) {
      const handler = fakeShellHandler(name);
      const { args, read } = watchedArguments(name);
      const result = handler(args);
      const known = command(name).arguments.map((arg) => arg.key);
      expect({ name, unknownKeysRead: [...read].filter((key) => !known.includes(key)) }).toEqual({ name, unknownKeysRead: [] });
      // Never answered: a successful self-update restarts the hub.
      if (answer === "none") continue;
      expect(valueProblems(name, await result, answerShape(answer))).toEqual([]);
    }
  });
});
