"""The wheel holds an extension that CMake compiled, not one setuptools
builds: the distribution says it has one, so that the wheel is tagged for
this interpreter and platform (cp311-cp311-linux_x86_64) rather than as
pure Python. Everything else is in pyproject.toml."""
from setuptools import setup
from setuptools.dist import Distribution


class CompiledDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(distclass=CompiledDistribution)
