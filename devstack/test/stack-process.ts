// A code-only stack in its own process, for runs as another user or inside other namespaces.
// Prints {"url", "dataDir"} on one line when ready; stops on SIGTERM.
import { testStack } from "./helpers.ts";

const stack = await testStack(["code"]);
process.stdout.write(JSON.stringify({ url: stack.urls.code, dataDir: stack.dataDir }) + "\n");
process.on("SIGTERM", () => {
  void stack.stop().then(() => process.exit(0));
});
