"""Runs one program under resource limits, without network, and reports how it ended.

Usage: sandbox.py '<json job>'; the program inherits stdin/stdout/stderr; the report (JSON) goes to fd 3.
Exit status 125: the sandbox could not be set up (the program did not run).
"""
import ctypes
import json
import os
import resource
import sys

CLONE_NEWNET = 0x40000000
CLONE_NEWUSER = 0x10000000


def isolate_network() -> None:
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) == 0:
        return
    # Without root a user namespace may still allow a private network namespace.
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0:
        return
    raise OSError(ctypes.get_errno(), "cannot create a private network namespace")


def child(job: dict) -> None:
    try:
        isolate_network()
        cpu = int(job["cpu"])
        resource.setrlimit(resource.RLIMIT_CPU, (cpu, cpu + 1))
        resource.setrlimit(resource.RLIMIT_FSIZE, (job["fsize"], job["fsize"]))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if job.get("as"):
            resource.setrlimit(resource.RLIMIT_AS, (job["as"], job["as"]))
        if job.get("uid") is not None:
            os.setgroups([])
            os.setgid(job["uid"])
            os.setuid(job["uid"])
            resource.setrlimit(resource.RLIMIT_NPROC, (job["nproc"], job["nproc"]))
        os.chdir(job["cwd"])
        os.close(3)
        os.execve(job["argv"][0], job["argv"], job["env"])
    except BaseException as e:  # noqa: BLE001 - anything here means the program never ran
        os.write(2, f"sandbox: {e}\n".encode())
        os._exit(125)


def main() -> None:
    job = json.loads(sys.argv[1])
    report = os.fdopen(3, "w")
    pid = os.fork()
    if pid == 0:
        child(job)
    _, status, usage = os.wait4(pid, 0)
    report.write(json.dumps({
        "exit_code": os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
        "signal": os.WTERMSIG(status) if os.WIFSIGNALED(status) else None,
        "cpu_time": usage.ru_utime + usage.ru_stime,
        "max_rss_kb": usage.ru_maxrss,
    }))
    report.close()


main()
