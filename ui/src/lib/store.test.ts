import { describe, expect, it } from "vitest";
import { Store } from "./store";

describe("store", () => {
  it("hands out the latest state and tells each subscriber of every change until it unsubscribes", () => {
    const store = new Store({ count: 0 });
    const heard: string[] = [];
    const offA = store.subscribe(() => heard.push(`a${store.get().count}`));
    store.subscribe(() => heard.push(`b${store.get().count}`));
    expect(store.get()).toEqual({ count: 0 });

    store.set({ count: 1 });
    offA();
    offA();
    store.set({ count: 2 });
    expect(heard).toEqual(["a1", "b1", "b2"]);
    expect(store.get()).toEqual({ count: 2 });
  });

  it("lets subscribers come and go while a change is being told, from the next change on", () => {
    const store = new Store(0);
    const heard: string[] = [];
    let offLate: (() => void) | null = null;
    const offSecond = () => offB();
    store.subscribe(() => {
      heard.push(`a${store.get()}`);
      offSecond();
      offLate ??= store.subscribe(() => heard.push(`late${store.get()}`));
    });
    const offB = store.subscribe(() => heard.push(`b${store.get()}`));

    store.set(1);
    store.set(2);
    expect(heard).toEqual(["a1", "b1", "a2", "late2"]);
  });
});
