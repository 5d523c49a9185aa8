"""Supervises one program as PID 1 of its run's namespaces and reports how it ended.

Usage (inside bubblewrap, with --as-pid-1): sandbox.py '<json job>'. The program inherits
stdin/stdout/stderr; the report (JSON) goes to fd 3. Exit status 125: the program never ran.

Being PID 1 matters: signals from the program cannot end the supervisor, and when the supervisor
returns the kernel kills every process left in the namespace, so nothing outlives the run.
"""
import ctypes
import json
import os
import resource
import sys

PR_SET_DUMPABLE = 4


def start(job: dict) -> None:
    try:
        os.close(3)
        for name, value in job["limits"].items():
            soft, hard = value if isinstance(value, list) else (value, value)
            resource.prlimit(0, getattr(resource, name), (soft, hard))
        os.chdir(job["cwd"])
        os.execve(job["argv"][0], job["argv"], job["env"])
    except BaseException as e:  # noqa: BLE001 - anything here means the program never ran
        os.write(2, f"sandbox: {e}\n".encode())
        os._exit(125)


def main() -> None:
    job = json.loads(sys.argv[1])
    # Same user as the program: without this it could trace its supervisor and forge the report.
    ctypes.CDLL(None).prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
    report = os.fdopen(3, "w")
    pid = os.fork()
    if pid == 0:
        start(job)
    # Orphans of the program are re-parented here; reap them until the program itself ends.
    while True:
        done, status, usage = os.wait4(-1, 0)
        if done == pid:
            break
    report.write(json.dumps({
        "exit_code": os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
        "signal": os.WTERMSIG(status) if os.WIFSIGNALED(status) else None,
        "cpu_time": usage.ru_utime + usage.ru_stime,
        "max_rss_kb": usage.ru_maxrss,
    }))
    report.close()


main()
