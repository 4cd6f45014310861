import { useState } from "react";
import { invoke } from "./platform/invoke";

// Placeholder shell: proves the page loads from the app origin and that a
// bridge round trip works. The real shell replaces it.
export function App() {
  const [answer, setAnswer] = useState<string>("");
  async function ping() {
    try {
      const version = await invoke<string>("plugin:app|version");
      const platform = await invoke<string>("plugin:os|platform");
      setAnswer(`HoundLog ${version} on ${platform}`);
    } catch (e) {
      setAnswer(`Bridge failed: ${String(e)}`);
    }
  }
  return (
    <main style={{ fontFamily: "sans-serif", padding: 32 }}>
      <img src="/houndlog-logo.png" alt="" width={96} height={96} />
      <h1>HoundLog</h1>
      <button id="bridge-smoke" onClick={ping}>Check bridge</button>
      <p id="bridge-answer">{answer}</p>
    </main>
  );
}
