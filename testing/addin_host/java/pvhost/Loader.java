package pvhost;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.HashMap;
import java.util.Map;

/** Loads application classes from one directory, one loader per directory. */
public final class Loader {
    private static final Map<String, ClassLoader> loaders = new HashMap<>();

    private Loader() {}

    public static synchronized Class<?> load(String dir, String name) throws Exception {
        ClassLoader loader = loaders.get(dir);
        if (loader == null) {
            loader = new URLClassLoader(new URL[] {new File(dir).toURI().toURL()},
                    Loader.class.getClassLoader());
            loaders.put(dir, loader);
        }
        return Class.forName(name, true, loader);
    }
}
