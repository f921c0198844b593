package android.app;

/** Stand-in for the application's activity. */
public class Activity {
    private final String name;

    public Activity(String name) {
        this.name = name;
    }

    public String getName() {
        return name;
    }
}
