package com.brightel.tamsoecr1c.test;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** What the test driver was called with, and what it answers. */
public final class Script {
    private static final List<String> calls = new ArrayList<>();
    private static final List<String> threads = new ArrayList<>();
    private static final Map<String, String> values = new HashMap<>();
    private static String throwOn = "";

    private Script() {}

    public static synchronized void reset() {
        calls.clear();
        threads.clear();
        values.clear();
        throwOn = "";
    }

    /** The value a getter returns (null: the getter returns null). */
    public static synchronized void set(String method, String value) {
        values.put(method, value);
    }

    public static synchronized void throwOn(String method) {
        throwOn = method;
    }

    public static synchronized String calls() {
        return String.join("\n", calls);
    }

    public static synchronized String threads() {
        return String.join("\n", threads);
    }

    /** Records a call; throws when the script says so. */
    public static synchronized void enter(String method, String argument) {
        calls.add(argument == null ? method : method + "(" + argument + ")");
        Thread t = Thread.currentThread();
        threads.add(t.getId() + " " + t.isDaemon());
        if (method.equals(throwOn)) {
            throw new IllegalStateException("scripted failure of " + method);
        }
    }

    public static synchronized String text(String method) {
        return values.containsKey(method) ? values.get(method) : "";
    }

    public static synchronized boolean bool(String method) {
        return Boolean.parseBoolean(values.getOrDefault(method, "true"));
    }

    public static synchronized int integer(String method) {
        return Integer.parseInt(values.getOrDefault(method, "0"));
    }
}
